// The Firmware Loader job's rules that hold without a window: the checks before a download and
// the texts of a transfer's progress and end, shared by the Firmware Loader page and k40ctl
// download.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "download/download_view.h"
#include "download/flash_map.h"

// The checks and warnings of the Firmware Loader before a run starts, shared by the window and
// k40ctl.

namespace k40::download {

inline constexpr const char* kFrameSizeQuestion =
    "Warning: 'Maximum frame size' setting more than 3500, if download by BlueTooth, it bejond its "
    "capacity, Continue?";
inline constexpr const char* kBootloaderQuestion =
    "Warning: Bootloader version(Not SW ver printed in SelfTest)<=1.0.6(those cannot do BlueTooth "
    "download)\nupdate last section of flash may cause Bootloader crash,\nso be sure your "
    "bootloader version is correct to do this operation, Continue?";
inline constexpr const char* kNoDownloadFiles = "download file not ready";

/// Flash from this address on holds the bootloader's last section.
inline constexpr uint32_t kBootloaderSection = kLastSectionAddress;

/// Results of confirm_download.
inline constexpr int32_t kDownloadConfirmed = 0;
inline constexpr int32_t kDownloadDeclined = 1;  ///< the user answered No
inline constexpr int32_t kDownloadNoFiles = -1;  ///< "download file not ready" was shown
/// A file's flash range leaves its region: its warning was shown and nothing may be sent.
inline constexpr int32_t kDownloadRefused = -2;

/// A Yes/No question with the warning icon; true for Yes.
using AskQuestion = std::function<bool(const std::string& question)>;

/// Before a run: asks kFrameSizeQuestion when @p frameSize is above 3500; refuses an empty list
/// with kNoDownloadFiles (shown through @p view); refuses the list when a file's flash range
/// leaves its region (refuse_outside_regions); checks each file in order without reading it
/// (a file that fails shows its warning and is passed over) and asks kBootloaderQuestion for
/// the first one whose last byte in flash is at or above kBootloaderSection.
/// @return kDownloadConfirmed, kDownloadDeclined, kDownloadNoFiles or kDownloadRefused.
int32_t confirm_download(DownloadView& view, const std::vector<std::string>& files,
                         int32_t frameSize, const AskQuestion& ask);

}  // namespace k40::download

// The transfer line beside a download's progress bar: bytes written, rate and time left. The
// window and k40ctl both show it through TransferMeter, so they give the same figures.

namespace k40::app {

/// "<sent> of <total> bytes, <rate>, <time> left", for example
/// "12288 of 262144 bytes, 4.1 KB/s, 1 min 2 s left". The rate and the time left are left out
/// while nothing has been sent or no time has passed; at the end it says "done in <time>".
std::string transfer_text(int64_t bytesSent, int64_t totalBytes, int64_t elapsedMs);

/// How a file's transfer ended, never with a time left: written in full, its final figures
/// ("<total> of <total> bytes, <rate>, done in <time>"); otherwise "stopped after <sent> of
/// <total> bytes".
std::string transfer_end_text(bool written, int64_t bytesSent, int64_t totalBytes,
                              int64_t elapsedMs);

/// Follows one file of a download run from what the run reports (its phases and the bytes
/// acknowledged) and gives its transfer line. The rate and time left count from the moment the
/// first block goes out, so that the erase wait before it is never taken for transfer time;
/// during the erase the line says "Erasing flash".
///
/// Thread safety: one meter belongs to one thread.
class TransferMeter {
  public:
    /// A clock in milliseconds (any fixed origin); tests give one they move themselves.
    using Clock = std::function<int64_t()>;

    /// Uses the monotonic clock.
    TransferMeter();
    explicit TransferMeter(Clock clock) : clock_(std::move(clock)) {}

    /// The file's phase: Erasing starts the erase wait, SendingBlocks the blocks.
    void phase(download::DownloadPhase phase);
    /// A file's progress: @p bytesSent 0 starts a new file of @p totalBytes.
    void progress(int64_t bytesSent, int64_t totalBytes);
    /// The file's end: @p written in full or not, with @p bytesSent acknowledged. From then on
    /// the line is transfer_end_text, until the next file starts.
    void finish(bool written, int64_t bytesSent);

    /// The line now: "" before a file, "Erasing flash" during its erase, transfer_end_text once
    /// the file has ended, else transfer_text of the bytes acknowledged and the time since the
    /// first block.
    std::string text() const;
    /// Milliseconds since the file started (0 before a file).
    int64_t fileElapsedMs() const;

  private:
    enum class Phase { Idle, Starting, Erasing, Blocks, Ended };

    Clock clock_;
    Phase phase_ = Phase::Idle;
    int64_t sent_ = 0;
    int64_t total_ = 0;
    int64_t fileStart_ = 0;
    int64_t blocksStart_ = 0;
    int64_t lastProgress_ = 0;
    bool written_ = false;
};

}  // namespace k40::app
