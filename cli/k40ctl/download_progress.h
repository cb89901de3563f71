// How k40ctl shows a download run: a progress line on the error stream (redrawn on a terminal,
// one line per file otherwise) and the run's messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "download/download_view.h"

namespace k40::cli {

class DownloadProgress : public download::DownloadView {
  public:
    /// @p terminal: redraw one line in place; otherwise print a line per file.
    explicit DownloadProgress(bool terminal) : terminal_(terminal) {}

    void setStatus(const std::string& text) override;
    void setProgressRange(int32_t maximum) override { range_ = maximum; }
    void setProgressStep(int32_t) override {}
    void setProgressPos(int32_t position) override;
    void showMessage(const std::string& text, const std::string& title,
                     download::MessageIcon icon) override;
    void setFileButtonsEnabled(bool) override {}
    void setDownloadButtonText(const std::string&) override {}
    void downloadEnded() override;

    /// Every message shown, in order.
    const std::vector<std::string>& messages() const { return messages_; }
    /// The files whose blocks were all sent.
    const std::vector<std::string>& filesSent() const { return sent_; }

  private:
    void finishFile(bool sent);
    void draw(const std::string& line);

    bool terminal_;
    std::string file_;
    bool erasing_ = false;
    int32_t range_ = 0;
    int32_t lastPos_ = 0;
    std::chrono::steady_clock::time_point fileStart_{};
    std::vector<std::string> messages_;
    std::vector<std::string> sent_;
};

}  // namespace k40::cli
