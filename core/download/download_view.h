// How a download reports to whoever shows it (the Firmware Loader page, the command-line tool).
#pragma once

#include <cstdint>
#include <string>

#include "serial/com_port.h"

namespace k40::download {

/// The icon of a message box.
enum class MessageIcon {
    None,         ///< no icon (a box with a title of its own that names none)
    Exclamation,  ///< a box without a title of its own: the application's name and this icon
    Information,
};

/// Where the download of one file is.
enum class DownloadPhase : uint8_t {
    Erasing,        ///< the flash range is being erased (status "Erasing Flash...!")
    SendingBlocks,  ///< the blocks are on their way (status "Downloading file ...")
};

/// fileFinished's result for a file that could not be loaded.
inline constexpr int32_t kFileNotLoaded = -1;

/// Title of the download's own message boxes.
inline constexpr const char* kDownloadTitle = "K40 File download!";

/// The download's view of progress, messages and the run's controls. Implemented by the caller;
/// every operation is called from the download worker thread and must complete (on whatever
/// thread the implementation needs) before it returns. showMessage returns when the user has
/// seen the message.
class DownloadView {
  public:
    virtual ~DownloadView() = default;

    /// Text of the status line.
    virtual void setStatus(const std::string& text) = 0;
    /// Progress range from 0 to @p maximum.
    virtual void setProgressRange(int32_t maximum) = 0;
    virtual void setProgressStep(int32_t step) = 0;
    virtual void setProgressPos(int32_t position) = 0;
    /// A modal message with an OK button. An empty @p title stands for the application's name.
    virtual void showMessage(const std::string& text, const std::string& title,
                             MessageIcon icon) = 0;

    /// The run has started, before its first file.
    virtual void downloadStarted() {}
    /// The run has ended, after its last report (the page clears its downloadRunning and gives
    /// its buttons back).
    virtual void downloadEnded() = 0;

    /// The file has come to @p phase. Each file that was loaded starts with fileProgress (0
    /// bytes), then comes to Erasing, then (when the erase worked) to SendingBlocks, and ends
    /// with fileFinished; a file sent again (fileRepeated) comes to both phases again.
    virtual void phaseChanged(DownloadPhase /*phase*/) {}

    /// Per-file progress, for a view that shows bytes written, rate and time left. Called once
    /// with @p bytesSent 0 when the file has been loaded (before its ENQ and erase), then after
    /// each block the printer has acknowledged, with the bytes acknowledged so far.
    /// @param fileIndex   the file's place in the run's list, from 0
    /// @param path        the file as listed
    /// @param totalBytes  the image length sent (rounded up to a multiple of 16)
    virtual void fileProgress(int32_t /*fileIndex*/, const std::string& /*path*/,
                              int64_t /*bytesSent*/, int64_t /*totalBytes*/) {}
    /// A block of the file was not confirmed, so the file is sent again from its start (ENQ,
    /// erase, every block). @p note says which block and which pass, as the status line does:
    /// "block 12 of 12 not confirmed: file sent again from its start, pass 2 of 3". A
    /// fileProgress with 0 bytes follows.
    virtual void fileRepeated(int32_t /*fileIndex*/, const std::string& /*path*/,
                              const std::string& /*note*/) {}
    /// Called once for each file the run took up, when it is done with it: @p result 0 when the
    /// file was written; kFileNotLoaded (-1) when it could not be loaded (its warning has been
    /// shown; no fileProgress came); else the result of k40_download (-2 no ACK to the ENQs,
    /// -9 erase failed, -11 no pass confirmed every block, or the run was cancelled or its line
    /// lost, -6 no ACK to the EOTs).
    /// @p bytes: the bytes the printer acknowledged for this file.
    virtual void fileFinished(int32_t /*fileIndex*/, const std::string& /*path*/,
                              int32_t /*result*/, int64_t /*bytes*/) {}
};

/// Shows the failure @p text of a download step through @p view; when the line of @p port is
/// lost, its message follows on a line of its own.
inline void show_failure(DownloadView& view, serial::PortHandle port, const std::string& text) {
    const std::string lost = serial::line_lost_message(port);
    view.showMessage(lost.empty() ? text : text + "\n" + lost, kDownloadTitle, MessageIcon::None);
}

}  // namespace k40::download
