#include "download_progress.h"

#include <cstdio>

#include "trace/trace.h"

namespace k40::cli {
namespace {

// The warnings of a file that cannot be loaded; the run reports the file with fileFinished.
bool is_load_warning(const std::string& message) {
    for (const char* text : {"Couldn't create the file!", "The length of this file is zero!",
                             "The type of file is not correct!", "The file read wrong!",
                             "The file is larger than the 2 MB image buffer!"}) {
        if (message == text) {
            return true;
        }
    }
    return false;
}

std::string base_name(const std::string& path) {
    return trace::source_base_name(path.c_str());
}

}  // namespace

void DownloadProgress::phaseChanged(download::DownloadPhase phase) {
    meter_.phase(phase);
    erasing_ = phase == download::DownloadPhase::Erasing;
    if (erasing_) {
        draw(file_ + ": " + meter_.text());
    }
}

// During the erase the position is its animation; the blocks are shown by fileProgress.
void DownloadProgress::setProgressPos(int32_t position) {
    if (inFile_ && erasing_) {
        draw(file_ + ": " + meter_.text() + " " + std::to_string(position) + "%");
    }
}

void DownloadProgress::showMessage(const std::string& text, const std::string& title,
                                   download::MessageIcon) {
    const std::string shown_title = title.empty() ? "k40ctl" : title;
    erasing_ = false;  // a message ends the erase, or the file
    if (is_load_warning(text)) {
        pendingTitle_ = shown_title;
        pendingWarning_ = text;
        return;
    }
    printLine(shown_title + ": " + text);
}

void DownloadProgress::fileProgress(int32_t, const std::string& path, int64_t bytesSent,
                                    int64_t totalBytes) {
    meter_.progress(bytesSent, totalBytes);
    if (bytesSent == 0) {
        inFile_ = true;
        erasing_ = false;
        file_ = base_name(path);
        draw(file_ + ": starting");
        return;
    }
    draw(file_ + ": " + meter_.text());
}

// A file sent again from its start: the line says which block and which pass.
void DownloadProgress::fileRepeated(int32_t, const std::string& path, const std::string& note) {
    printLine(base_name(path) + ": " + note);
}

// A file's end in the window's words (TransferMeter), or its load warning with its name.
void DownloadProgress::fileFinished(int32_t, const std::string& path, int32_t result,
                                    int64_t bytes) {
    inFile_ = false;
    erasing_ = false;
    const std::string name = base_name(path);
    std::string line;
    if (result == download::kFileNotLoaded) {
        notLoaded_ = true;
        line = pendingTitle_ + ": " + name + ": " + pendingWarning_;
    } else {
        written_ += result == 0 ? 1 : 0;
        meter_.finish(result == 0, bytes);
        line = name + ": " + meter_.text();
    }
    pendingWarning_.clear();
    printLine(line);
}

// A line that the next one replaces; shown on a terminal only.
void DownloadProgress::draw(const std::string& line) {
    if (!terminal_) {
        return;
    }
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    lineOpen_ = true;
}

// A line that stays.
void DownloadProgress::printLine(const std::string& line) {
    if (lineOpen_) {
        std::fputs("\r\033[K", stderr);
        lineOpen_ = false;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void DownloadProgress::endLine() {
    if (lineOpen_) {
        std::fputs("\n", stderr);
        lineOpen_ = false;
    }
}

}  // namespace k40::cli
