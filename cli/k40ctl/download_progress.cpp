#include "download_progress.h"

#include <algorithm>
#include <cstdio>

#include "download/download_thread.h"

namespace k40::cli {
namespace {

constexpr const char* kFileStatus = "Downloading the file '";

}  // namespace

void DownloadProgress::setStatus(const std::string& text) {
    if (text.rfind(kFileStatus, 0) == 0) {
        finishFile(true);
        const size_t end = text.find('\'', std::char_traits<char>::length(kFileStatus));
        file_ = text.substr(std::char_traits<char>::length(kFileStatus),
                            end == std::string::npos
                                ? std::string::npos
                                : end - std::char_traits<char>::length(kFileStatus));
        fileStart_ = std::chrono::steady_clock::now();
        erasing_ = false;
        lastPos_ = 0;
        draw(file_ + ": starting");
    } else if (text == "Erasing Flash...!") {
        erasing_ = true;
        draw(file_ + ": erasing flash");
    } else if (text == "Downloading file ...") {
        erasing_ = false;
    }
}

void DownloadProgress::setProgressPos(int32_t position) {
    if (erasing_) {
        draw(file_ + ": erasing flash " + std::to_string(position) + "%");
        return;
    }
    // The position is the block about to be sent; the job knows the image and the block size.
    const int32_t length = download::downloadJob.length;
    const int32_t block = download::download_block_size(download::frameSize.load());
    const int32_t blocks = block > 0 ? (length + block - 1) / block : 0;
    const int32_t done = std::min(length, std::max(0, position - 1) * block);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - fileStart_).count();
    char line[256];
    std::snprintf(line, sizeof line, "%s: block %d of %d, %d of %d bytes, %.0f bytes/s",
                  file_.c_str(), position, blocks, done, length,
                  seconds > 0 ? done / seconds : 0.0);
    lastPos_ = position;
    if (terminal_) {
        draw(line);
    }
}

void DownloadProgress::showMessage(const std::string& text, const std::string& title,
                                   download::MessageIcon) {
    messages_.push_back(text);
    if (text == "Downloading is successful!") {
        finishFile(true);
    }
    if (terminal_) {
        std::fputs("\n", stderr);
    }
    std::fprintf(stderr, "%s: %s\n", title.empty() ? "k40ctl" : title.c_str(), text.c_str());
}

void DownloadProgress::downloadEnded() {
    if (terminal_) {
        std::fputs("\n", stderr);
    }
}

// Reports the file that was being sent: sent, when the run went on to the next one or ended well.
void DownloadProgress::finishFile(bool sent) {
    if (file_.empty()) {
        return;
    }
    if (sent) {
        sent_.push_back(file_);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - fileStart_).count();
        const int32_t length = download::downloadJob.length;
        char line[256];
        std::snprintf(line, sizeof line, "%s: %d bytes written in %.1f s", file_.c_str(), length,
                      seconds);
        draw(line);
        if (terminal_) {
            std::fputs("\n", stderr);
        }
    }
    file_.clear();
}

void DownloadProgress::draw(const std::string& line) {
    if (terminal_) {
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
    } else if (line.find(": block ") == std::string::npos) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
}

}  // namespace k40::cli
