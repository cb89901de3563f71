// How k40ctl shows a download run on the error stream: on a terminal one line redrawn in place
// (erase animation, bytes written, rate and time left by the window's own TransferMeter);
// otherwise one line per file at its end, in the words of the window's transfer line.
// The run's messages are printed once each; a file's load warning names the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "download/download_view.h"
#include "firmware_loader_job.h"

namespace k40::cli {

class DownloadProgress : public download::DownloadView {
  public:
    /// @p terminal: redraw one line in place; otherwise print a line per file at its end.
    explicit DownloadProgress(bool terminal) : terminal_(terminal) {}

    void setStatus(const std::string&) override {}
    void setProgressRange(int32_t) override {}
    void setProgressStep(int32_t) override {}
    void setProgressPos(int32_t position) override;
    void showMessage(const std::string& text, const std::string& title,
                     download::MessageIcon icon) override;
    void downloadEnded() override { endLine(); }
    void phaseChanged(download::DownloadPhase phase) override;
    void fileProgress(int32_t fileIndex, const std::string& path, int64_t bytesSent,
                      int64_t totalBytes) override;
    void fileRepeated(int32_t fileIndex, const std::string& path, const std::string& note) override;
    void fileFinished(int32_t fileIndex, const std::string& path, int32_t result,
                      int64_t bytes) override;

    /// The files written in full, counted from each file's own result.
    int32_t filesWritten() const { return written_; }
    /// Whether a file of the run could not be loaded.
    bool fileNotLoaded() const { return notLoaded_; }

  private:
    void draw(const std::string& line);
    void printLine(const std::string& line);
    void endLine();

    bool terminal_;
    bool lineOpen_ = false;  // a redrawn line without its line break on the terminal
    bool inFile_ = false;
    bool erasing_ = false;
    std::string file_;
    app::TransferMeter meter_;
    // A load warning (title, text), printed with its file's name at fileFinished.
    std::string pendingTitle_;
    std::string pendingWarning_;
    int32_t written_ = 0;
    bool notLoaded_ = false;
};

}  // namespace k40::cli
