// Raster print commands from BMP pictures.
//
// A picture becomes the printer's raster commands ESC "X" mode n r, each with up to 64 dot rows
// of n bytes (byte k of a row carries dots 8k to 8k + 7, the leftmost in the most significant
// bit, 1 for a black dot by is_black_dot). The dot line is 384 dots wide, or 192 in double size,
// which the printer enlarges. The picture is shifted right by a left margin of m dots (left
// for a negative m); dots beyond the picture are white and dots beyond the line are cut off.
//
// Thread safety: image_row_to_dots and image_raster_command keep no state. image_command_text and
// print_image_file show messages through the core's message sink, and print_image_file uses the
// shared link state: call them from one thread at a time, never beside another exchange.
// image_print_commands uses no link state.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "imaging/bmp_reader.h"
#include "imaging/paper_render.h"

namespace k40::imaging {

inline constexpr int32_t kMaxDotsNormal = 384;
inline constexpr int32_t kMaxDotsDouble = 192;
inline constexpr int32_t kRowsPerCommand = 64;
inline constexpr int32_t kMaxRowBytes = kMaxDotsNormal / 8;
inline constexpr int32_t kRasterHeaderSize = 5;
inline constexpr int32_t kMaxRasterCommandSize = kRasterHeaderSize + kRowsPerCommand * kMaxRowBytes;

/// Results of this module.
inline constexpr int32_t kImageNotLoaded = -2;  ///< picture not loaded, or ENQ refused
inline constexpr int32_t kCommandNotAcknowledged = -4;
inline constexpr int32_t kEotRefused = -6;
inline constexpr int32_t kDotBufferTooSmall = -36;
inline constexpr int32_t kMarginNotValid = -37;
inline constexpr int32_t kPrintStopped = -38;  ///< the print was stopped between commands

/// Dot rows in a millimetre of paper (203 dots an inch: the 384-dot line is 48 mm wide).
inline constexpr int64_t kDotRowsPerMm = 8;
/// A print longer than this (3 m of paper) is asked about first.
inline constexpr int64_t kLongPrintMm = 3000;

/// Told before each command of a print with the commands sent so far and their number, and once
/// more after the last. @return false to stop the print before the next command.
using PrintProgress = std::function<bool(uint32_t sent, uint32_t total)>;

/// Converts one pixel row into a dot row.
///
/// With N = min(@p maxDots, width + @p margin) dots, writes n = (N + 7) / 8 bytes: dot i is
/// black when i - margin is a column of the picture and that pixel is a black dot.
/// @param[in]  maxDots 384, or 192 in double size.
/// @param[out] out at least n bytes (at most 48); owned by the caller.
/// @param[in]  image a loaded picture; @p row 0 is its top row.
/// @param[in]  margin dots left blank before the picture; negative drops its first columns.
/// @return n; kMarginNotValid when width + margin is 0 or less or beyond 32 bits (nothing
///         written); kDotBufferTooSmall when @p out is shorter than n; an image_get_pixel code
///         when a pixel cannot be read (after the trace line "imageGetPixel error, nRtn=...,
///         row=...,index=..." and the message "image_get_pixel error").
int32_t image_row_to_dots(int32_t maxDots, std::span<uint8_t> out, const BmpImage& image,
                          int32_t row, int32_t margin);

/// Builds the raster command for the rows @p firstRow to firstRow + 63 (or the last row).
/// @param[out] command replaced by the command: 1B 58 mode n r, then r rows of n bytes.
/// @return the command's length; the codes of image_row_to_dots; kRowOutside when @p firstRow is
///         not a row of the picture.
int32_t image_raster_command(const BmpImage& image, bool doubleSize, int32_t margin,
                             int32_t firstRow, std::vector<uint8_t>& command);

/// Told while a picture is loaded and checked, with the share done in thousandths.
/// @return false to stop the work.
using WorkProgress = std::function<bool(int32_t permille)>;

/// A picture with its settings, held once, from which the command text (as image_command_text
/// makes it) and the paper that Print prints (as render_paper draws image_print_commands) are made
/// line by line on demand: memory stays near the picture's own size however tall it is.
///
/// Thread safety: build on one thread; after that the const functions may be called from any
/// thread at once.
class PictureCommands {
  public:
    /// Loads @p fileName (at most kMaxPictureFileBytes) and reads every pixel the commands need
    /// once, so that no line made later can fail. A pixel that cannot be read shows the message
    /// "imageGetPixel error" once.
    /// @return textResult(); kLoadStopped when @p progress asked to stop (nothing is kept).
    int32_t build(const char* fileName, bool doubleSize, int32_t margin,
                  const WorkProgress& progress = {});

    /// What image_command_text returns for the same picture and settings.
    int32_t textResult() const { return textResult_; }
    /// What image_print_commands returns for them.
    int32_t paperResult() const { return paperResult_; }
    /// The loader's result (0 when the picture is loaded).
    int32_t loadResult() const { return loadResult_; }

    /// Lines of the command text: the commands' lines, or the one line of a failure.
    int64_t lineCount() const;
    /// Line @p index of the text, without its line end.
    std::string line(int64_t index) const;
    /// The characters before line @p index in the text with each line ended by one character
    /// (as a screen reader gets it); for @p index lineCount(), the whole text's length.
    int64_t textOffset(int64_t index) const;
    /// The line that holds character @p offset of that text (the last line for an offset beyond).
    int64_t lineAtOffset(int64_t offset) const;
    /// true when the text is the one line of a failure (it ends in "\n", not "\r\n").
    bool textIsFailureLine() const { return !failureLine_.empty(); }

    /// Rows of the printed paper: 0 unless paperResult() is 0.
    int32_t paperHeight() const;
    /// Paper row @p y (0 to paperHeight() - 1) onto @p line, 1 for a black dot.
    void paperRow(int32_t y, std::span<uint8_t, kPaperLineDots> line) const;

    /// The commands Print sends (one per 64 rows): 0 unless paperResult() is 0.
    uint32_t commandCount() const;
    /// Their bytes together.
    uint64_t commandBytes() const;
    /// Command @p index (0 holds the top 64 rows) into @p command, made now.
    /// @return its length; kRowOutside for an index beyond the last.
    int32_t command(uint32_t index, std::vector<uint8_t>& command) const;
    /// The paper the print takes, in millimetres.
    int64_t paperMm() const;
    /// true when the picture was loaded from @p fileName with these settings and the file still
    /// has the size and modification time it had then.
    bool madeFrom(const char* fileName, bool doubleSize, int32_t margin) const;

  private:
    int32_t checkPixels(int32_t rows, const WorkProgress& progress, int32_t& failedRow);
    std::string rowLine(int32_t row) const;
    int64_t rowLineLength() const;

    BmpImage image_;
    bool doubleSize_ = false;
    int32_t margin_ = 0;
    int32_t loadResult_ = kCannotOpen;
    int32_t textResult_ = kImageNotLoaded;
    int32_t paperResult_ = kImageNotLoaded;
    int32_t textRows_ = 0;  ///< picture rows whose lines the text holds
    std::string failureLine_;
    std::string fileName_;
    std::string fileStamp_;  ///< size and modification time when loaded
};

/// Whether @p picture, built from @p fileName, can be printed, with print_image_file's trace line
/// when not. @param[out] message "Cannot load image", "LeftMargin not valid" (width + margin is 0
/// or less), or "" (also for a pixel that cannot be read: build showed "imageGetPixel error").
/// @return 0; kImageNotLoaded; kMarginNotValid; an image_get_pixel code.
int32_t check_picture_print(const PictureCommands& picture, const char* fileName,
                            std::string& message);

/// Sends the commands of @p picture (checked by check_picture_print) to the printer at sharedPort
/// as they are made: ENQ, one data transaction per command, EOT. @p progress is told before each
/// command; when it returns false the print ends there with EOT, so that the printer is left
/// ready for the next one.
/// @return 0; kImageNotLoaded (ENQ refused); kCommandNotAcknowledged (after the trace line
///         "Cannot print text,after k40_print_text, nRtn=-9"; no message, no EOT); kEotRefused;
///         kPrintStopped.
int32_t send_picture(const PictureCommands& picture, const PrintProgress& progress = {});

/// Makes raster command @p index of a print into @p command.
using RasterCommandSource = std::function<void(uint32_t index, std::vector<uint8_t>& command)>;

/// Sends @p total raster commands made by @p source as send_picture does: ENQ, one data
/// transaction per command, EOT; @p progress is told before each command and may stop the print
/// there (with EOT). @return send_picture's results.
int32_t send_raster_commands(uint32_t total, const RasterCommandSource& source,
                             const PrintProgress& progress = {});

/// The wait line of a picture print, the same in the window and k40ctl: "Printing command <k> of
/// <n>: about <t> left." with <t> the line time of @p bytes at @p baud before the first command
/// is through, then the pace so far (@p elapsedMs for @p sent commands) times the commands left;
/// in seconds ("12 s"), from two minutes on in minutes ("5 min").
std::string picture_print_wait_text(uint32_t sent, uint32_t total, uint64_t bytes,
                                    int64_t elapsedMs, int32_t baud);

/// The question before a print of more than kLongPrintMm: "The picture prints <x.y> m of paper.
/// Print it?"
std::string long_print_question(int64_t paperMm);

/// The paper, in millimetres, that a picture of @p height rows takes (twice as much with
/// @p doubleSize).
int64_t paper_mm(int32_t height, bool doubleSize);

/// Fills @p text with the picture's commands as text: per command the line "part " followed by
/// 97 hyphens, then the 5 header bytes and each dot row as a line of "%02X " items ending in
/// "\r\n".
/// @return 0; kMarginNotValid for a margin outside 0 to 383 (191 in double size), the text
///         being the line "0:raster_commands.cpp,<line>,LeftMargin not valid\n"; kImageNotLoaded
///         when the picture cannot be loaded, the text being the line
///         "0:raster_commands.cpp,<line>,after imageLoadFile, nRtn=<code>,szFileName=<name>\n"; an
///         image_get_pixel code when a pixel cannot be read (the text then holds the lines made
///         before).
int32_t image_command_text(const char* fileName, std::string& text, bool doubleSize,
                           int32_t margin);

/// Prints the picture on the printer at sharedPort: ENQ, one data transaction per command, EOT.
/// The picture is loaded and its pixels checked before anything is sent; each command is made
/// as it is sent.
/// @return 0; kImageNotLoaded (picture not loaded: message "Cannot load image"; or ENQ refused:
///         no message); kCommandNotAcknowledged (message "Cannot print text", no EOT sent);
///         kEotRefused; kMarginNotValid when width + margin is 0 or less or beyond 32 bits
///         (message "LeftMargin not valid", nothing sent); an image_get_pixel code when a pixel
///         cannot be read (message "imageGetPixel error", nothing sent).
/// @p converted, when given, is called once the picture is converted and before anything is
/// sent, with the number of commands and their bytes (for a caller that says how long the
/// printing may take).
int32_t print_image_file(
    const char* fileName, bool doubleSize, int32_t margin,
    const std::function<void(uint32_t commands, uint64_t bytes)>& converted = {});

/// The raster commands print_image_file sends for the picture, one after the other: exactly what
/// the printer will print. Nothing is sent and nothing is shown, except the message of a pixel
/// that cannot be read.
/// @param[out] bytes replaced by the commands; empty on failure.
/// @return 0; kImageNotLoaded when the picture cannot be loaded; kMarginNotValid when width +
///         margin is 0 or less or beyond 32 bits; an image_get_pixel code (message "imageGetPixel
///         error").
int32_t image_print_commands(const char* fileName, bool doubleSize, int32_t margin,
                             std::vector<uint8_t>& bytes);

}  // namespace k40::imaging
