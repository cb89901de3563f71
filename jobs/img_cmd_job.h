// The IMG_CMD job, shared by the IMG_CMD page, k40ctl print-image and the station: the picture
// print with its question, Stop and outcome texts, reading the margin field, and the refusal of a
// picture too large to take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/raster_commands.h"

namespace k40::imaging {

/// The refusal of a picture file larger than kMaxPictureFileBytes (the loader's kPictureTooLarge):
/// "<name> is larger than 256 MiB (268435456 bytes), the largest picture the tool takes."
std::string picture_too_large_message(const std::string& fileName);

/// Reads a margin field as the picture pages do: leading blanks and one sign, then the digits up
/// to the first other character, as an unsigned 32-bit number (a minus sign wraps it modulo
/// 2^32, so "-5" is the signed margin -5); the rest is ignored.
/// @return true with @p margin set; false when the text does not start with a number.
bool parse_margin_field(const std::string& text, int32_t& margin);

/// What became of a picture print.
enum class PicturePrintEnd {
    Printed,          ///< every command went out and the printer took them
    Stopped,          ///< stopped between two commands (EOT sent): endText says after how many
    NotAcknowledged,  ///< a command was not acknowledged: endText is "Cannot print text"
    Failed,           ///< ENQ or EOT refused, or the line lost: the library's message says why
};

/// One picture print as the IMG_CMD page's Print button, k40ctl print-image and a station's
/// picture step run it, step by step, so that each front end asks and shows in its own way:
/// check() before anything is sent, then question() to ask when the print is long, then send()
/// with its progress and Stop, then endText() of how it ended.
///
/// Thread safety: send() uses the shared link state like every exchange (on one thread, never
/// beside another exchange); the other calls are pure.
class PicturePrint {
  public:
    /// @p picture is built from @p fileName (as shown); both outlive the print.
    PicturePrint(const PictureCommands& picture, std::string fileName);

    /// Whether the picture can be printed: 0, or check_picture_print's code (kImageNotLoaded,
    /// kMarginNotValid, a pixel that cannot be read) with problem() saying why.
    int32_t check();
    /// After check: its message, a line ("Cannot load image", "LeftMargin not valid"; none for a
    /// pixel that cannot be read, whose message was shown while building), and for a picture
    /// that cannot be loaded "<file>: <why>".
    const std::vector<std::string>& problem() const { return problem_; }

    /// The question before a print of more than kLongPrintMm (long_print_question); "" when the
    /// print goes without asking.
    std::string question() const;

    /// Sends the commands as they are made (send_picture); @p progress is told before each
    /// command, and false stops the print there.
    PicturePrintEnd send(const PrintProgress& progress);
    /// The commands sent so far.
    uint32_t sent() const { return sent_; }

    /// "Print stopped after <k> of <n> commands." for Stopped, "Cannot print text" for
    /// NotAcknowledged, "" otherwise.
    std::string endText(PicturePrintEnd end) const;

  private:
    const PictureCommands& picture_;
    std::string fileName_;
    std::vector<std::string> problem_;
    uint32_t sent_ = 0;
};

}  // namespace k40::imaging
