/*
 * Decides whether a list of files may be downloaded and turns a running transfer into one line of
 * text. The meter is driven by progress, phase and finish as a file moves along; they store byte
 * counts and clock readings, and text reads only those stored values. A file has to open with
 * progress at 0 bytes, since phase and finish are ignored before that. Rate and remaining time
 * come from the transfer functions, which keep no state.
 */
#include "firmware_loader_job.h"

#include <chrono>
#include <cstdio>

#include "download/download_file.h"

namespace k40::download {

int32_t confirm_download(DownloadView& view, const std::vector<std::string>& files,
                         int32_t frameSize, const AskQuestion& ask) {
    if (frameSize > 3500 && !ask(kFrameSizeQuestion)) {
        return kDownloadDeclined;
    }
    if (files.empty()) {
        view.showMessage(kNoDownloadFiles, "", MessageIcon::Exclamation);
        return kDownloadNoFiles;
    }
    // Checks the whole list first, so the bootloader question is never asked for a list that is
    // refused anyway.
    if (refuse_outside_regions(view, files) != 0) {
        return kDownloadRefused;
    }
    for (const std::string& file : files) {
        int32_t length = 0;
        uint32_t address = 0;
        if (load_download_file(view, file, nullptr, 0, length, address) != 0) {
            continue;  // its warning has been shown
        }
        // Address of the last byte, not the one after it: 0x200 bytes at 0x1000 end at 0x11FF. A
        // file that stops just below the section therefore raises no question.
        const uint32_t last = address + static_cast<uint32_t>(length) - 1U;
        if (last >= kBootloaderSection) {
            return ask(kBootloaderQuestion) ? kDownloadConfirmed : kDownloadDeclined;
        }
    }
    return kDownloadConfirmed;
}

}  // namespace k40::download

namespace k40::app {
namespace {

std::string duration_text(int64_t seconds) {
    if (seconds < 60) {
        return std::to_string(seconds) + " s";
    }
    return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
}

std::string rate_text(double bytesPerSecond) {
    char text[32];
    if (bytesPerSecond >= 1024.0) {
        std::snprintf(text, sizeof text, "%.1f KB/s", bytesPerSecond / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    }
    return text;
}

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string transfer_text(int64_t bytesSent, int64_t totalBytes, int64_t elapsedMs) {
    std::string text = std::to_string(bytesSent) + " of " + std::to_string(totalBytes) + " bytes";
    // Guards both divisions below: no elapsed time would break the rate, and a zero rate the time
    // left.
    if (bytesSent <= 0 || elapsedMs <= 0) {
        return text;
    }
    const double rate = static_cast<double>(bytesSent) * 1000.0 / static_cast<double>(elapsedMs);
    text += ", " + rate_text(rate);
    if (bytesSent >= totalBytes) {
        return text + ", done in " + duration_text((elapsedMs + 500) / 1000);
    }
    // Rounded to the nearest second. With 12288 of 262144 bytes in 3000 ms the rate is 4096 B/s,
    // and 249856 / 4096 gives 61, shown as "1 min 1 s left".
    const auto left =
        static_cast<int64_t>(static_cast<double>(totalBytes - bytesSent) / rate + 0.5);
    return text + ", " + duration_text(left) + " left";
}

std::string transfer_end_text(bool written, int64_t bytesSent, int64_t totalBytes,
                              int64_t elapsedMs) {
    if (!written) {
        return "stopped after " + std::to_string(bytesSent) + " of " + std::to_string(totalBytes) +
               " bytes";
    }
    // transfer_text would drop the "done in" part when no time has passed, so this end is worded
    // here.
    if (elapsedMs <= 0) {
        return std::to_string(totalBytes) + " of " + std::to_string(totalBytes) +
               " bytes, done in 0 s";
    }
    return transfer_text(totalBytes, totalBytes, elapsedMs);
}

TransferMeter::TransferMeter() : clock_(steady_ms) {}

void TransferMeter::phase(download::DownloadPhase phase) {
    // A phase reported outside a running file must not replace the empty or the final line.
    if (phase_ == Phase::Idle || phase_ == Phase::Ended) {
        return;
    }
    if (phase == download::DownloadPhase::Erasing) {
        phase_ = Phase::Erasing;
    } else {
        phase_ = Phase::Blocks;
        blocksStart_ = clock_();
    }
}

void TransferMeter::progress(int64_t bytesSent, int64_t totalBytes) {
    const int64_t now = clock_();
    if (bytesSent == 0) {
        phase_ = Phase::Starting;
        fileStart_ = now;
        // Provisional start, replaced when the blocks begin; finish relies on it if they never do.
        blocksStart_ = now;
    }
    sent_ = bytesSent;
    total_ = totalBytes;
    lastProgress_ = now;
}

void TransferMeter::finish(bool written, int64_t bytesSent) {
    if (phase_ == Phase::Idle) {
        return;
    }
    // A file whose blocks never started took no transfer time.
    if (phase_ != Phase::Blocks) {
        lastProgress_ = blocksStart_;
    }
    phase_ = Phase::Ended;
    written_ = written;
    sent_ = bytesSent;
}

// The time of the last acknowledged block, not of the drawing: the line does not drift while
// the next block is on its way.
std::string TransferMeter::text() const {
    switch (phase_) {
        case Phase::Idle:
            return {};
        case Phase::Erasing:
            return "Erasing flash";
        case Phase::Starting:
            return transfer_text(0, total_, 0);
        case Phase::Ended:
            return transfer_end_text(written_, sent_, total_, lastProgress_ - blocksStart_);
        case Phase::Blocks:
            break;
    }
    return transfer_text(sent_, total_, lastProgress_ - blocksStart_);
}

int64_t TransferMeter::fileElapsedMs() const {
    // Reads the clock at the call, so unlike the times in text it includes the erase and keeps
    // growing between blocks.
    return phase_ == Phase::Idle ? 0 : clock_() - fileStart_;
}

}  // namespace k40::app
