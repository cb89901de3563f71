#include "download/download_thread.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "download/download_file.h"
#include "download/flash_erase.h"
#include "protocol/frame_codec.h"
#include "protocol/transactions.h"
#include "trace/trace.h"

namespace k40::download {

std::atomic<int32_t> frameSize{kDefaultFrameSize};
DownloadJob downloadJob;

namespace {

namespace proto = k40::protocol;
using trace::trace_printf;

constexpr int kAttempts = 3;
constexpr const char* kFlashError = "Update flash error or canceled!";

// Sends one block, up to three attempts. @return 0, -9, -21 or -22 as k40_large_download.
int32_t send_block(serial::PortHandle port, const uint8_t* block, uint32_t size,
                   const std::atomic<int32_t>& cancel) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (cancel.load() != 0) {
            return -21;
        }
        const int32_t result = proto::k40_print_text_trans(size, block, port, attempt == 0);
        trace_printf("%d:%s,%d,after k40_print_text_trans, nRtn=%d\n", TRACE_WHERE, result);
        if (cancel.load() != 0) {
            return -22;
        }
        if (result == 0) {
            return 0;
        }
        if (!serial::com_line_lost(port).empty()) {
            break;  // no further attempt on a lost line
        }
    }
    return -9;
}

// The ENQ and EOT handshakes of a transfer: up to three tries each, without a pause.
int32_t repeat_handshake(int32_t (*handshake)(serial::PortHandle), serial::PortHandle port,
                         bool enq) {
    int32_t result = -1;
    for (int i = 0; i < kAttempts && result != 0 && serial::com_line_lost(port).empty(); ++i) {
        result = handshake(port);
        if (enq) {
            trace_printf("%d:%s,%d,k40_enq_trans return %d\n", TRACE_WHERE, result);
        } else {
            trace_printf("%d:%s,%d,k40_eot_trans return %d\n", TRACE_WHERE, result);
        }
    }
    return result;
}

// Loads the file into the cleared buffer and fills the job for it. @return 0 or -1.
int32_t prepare_job(DownloadView& page, const std::string& path, uint8_t* buffer) {
    std::memset(buffer, 0, kImageBufferSize);
    int32_t length = 0;
    uint32_t address = 0;
    if (load_download_file(page, path, buffer, kImageBufferSize, length, address) != 0) {
        return -1;
    }
    downloadJob.page = &page;
    downloadJob.length = length;
    downloadJob.address = address;
    downloadJob.data = buffer;
    return 0;
}

// One file of the run, reported with its own result. @return 0 or -9.
int32_t download_one(DownloadView& page, int32_t index, const std::string& path, uint8_t* buffer) {
    // A cancel given after the previous file's last block must not be lost.
    if (downloadJob.cancel.load() != 0) {
        show_failure(page, serial::sharedPort.load(), kFlashError);
        return -9;
    }
    if (prepare_job(page, path, buffer) != 0) {
        page.fileFinished(index, path, kFileNotLoaded, 0);
        return -9;  // never sent with another file's address or length
    }
    downloadJob.fileIndex = index;
    downloadJob.path = path;
    downloadJob.acknowledged = 0;
    page.setStatus("Downloading the file '" + std::string(trace::source_base_name(path.c_str())) +
                   "'...");
    page.fileProgress(index, path, 0, downloadJob.length);
    const int32_t result = k40_download(downloadJob);
    page.setProgressPos(0);
    page.fileFinished(index, path, result, downloadJob.acknowledged);
    return result == 0 ? 0 : -9;
}

// The page as the run sees it: every report goes through to the page, and the last message
// shown is kept, so that the status line can say how a failed run ended.
class RunView : public DownloadView {
  public:
    explicit RunView(DownloadView& page) : page_(page) {}

    void setStatus(const std::string& text) override { page_.setStatus(text); }
    void setProgressRange(int32_t maximum) override { page_.setProgressRange(maximum); }
    void setProgressStep(int32_t step) override { page_.setProgressStep(step); }
    void setProgressPos(int32_t position) override { page_.setProgressPos(position); }
    void showMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
        lastMessage_ = text;
        page_.showMessage(text, title, icon);
    }
    void downloadStarted() override { page_.downloadStarted(); }
    void downloadEnded() override { page_.downloadEnded(); }
    void phaseChanged(DownloadPhase phase) override { page_.phaseChanged(phase); }
    void fileProgress(int32_t fileIndex, const std::string& path, int64_t bytesSent,
                      int64_t totalBytes) override {
        page_.fileProgress(fileIndex, path, bytesSent, totalBytes);
    }
    void fileFinished(int32_t fileIndex, const std::string& path, int32_t result,
                      int64_t bytes) override {
        page_.fileFinished(fileIndex, path, result, bytes);
    }

    /// The last message as one line (its line breaks as blanks), or "" when none was shown.
    std::string lastMessageLine() const {
        std::string line = lastMessage_;
        for (char& c : line) {
            c = c == '\n' || c == '\r' ? ' ' : c;
        }
        return line;
    }

  private:
    DownloadView& page_;
    std::string lastMessage_;
};

}  // namespace

void request_download_cancel() {
    downloadJob.cancel = 1;
}

int32_t usable_frame_size(int32_t frame_size) {
    return frame_size >= 1 && frame_size <= static_cast<int32_t>(proto::kMaxPayload)
               ? frame_size
               : kDefaultFrameSize;
}

int32_t download_block_size(int32_t frame_size) {
    const int32_t size = usable_frame_size(frame_size);
    return size % 2 != 0 ? size + 1 : size;
}

int32_t k40_large_download(serial::PortHandle port, const uint8_t* image, int32_t length,
                           const std::atomic<int32_t>& cancel, DownloadView& view,
                           const std::function<void(int32_t)>& acknowledged) {
    const int32_t setting = usable_frame_size(frameSize.load());
    const int32_t block_size = download_block_size(setting);
    view.setProgressRange(static_cast<uint16_t>(length > 0 ? length / setting : 0));
    view.setProgressStep(1);
    int32_t block = 1;
    for (int32_t position = 0; position < length; position += block_size, ++block) {
        view.setProgressPos(block);
        const int32_t size = std::min(block_size, length - position);
        const int32_t result =
            send_block(port, image + position, static_cast<uint32_t>(size), cancel);
        if (result != 0) {
            return result;
        }
        if (acknowledged) {
            acknowledged(position + size);
        }
    }
    return 0;
}

int32_t k40_download(DownloadJob& job) {
    const serial::PortHandle port = serial::sharedPort.load();
    DownloadView& page = *job.page;
    trace_printf("%d:%s,%d,Enter k40_download\n", TRACE_WHERE);
    if (repeat_handshake(proto::k40_enq_trans, port, true) != 0) {
        show_failure(page, port, "ENQ error! maybe K40 not in download mode.");
        return -2;
    }
    int32_t result = erase_trans(port, job.address, job.length, page);
    trace_printf("%d:%s,%d,erase_trans return %d\n", TRACE_WHERE, result);
    if (result != 0) {
        return -9;
    }
    page.setStatus("Downloading file ...");
    page.phaseChanged(DownloadPhase::SendingBlocks);
    result =
        k40_large_download(port, job.data, job.length, job.cancel, page, [&job](int32_t bytes) {
            job.acknowledged = bytes;
            job.page->fileProgress(job.fileIndex, job.path, bytes, job.length);
        });
    trace_printf("%d:%s,%d,k40_large_download return %d\n", TRACE_WHERE, result);
    if (result != 0) {
        show_failure(page, port, kFlashError);
        return -11;
    }
    if (repeat_handshake(proto::k40_eot_trans, port, false) != 0) {
        show_failure(page, port, "EOT error!");
        return -6;
    }
    return 0;
}

int32_t download_all_files(DownloadView& shown, const std::vector<std::string>& files) {
    RunView page(shown);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kImageBufferSize]);
    if (!buffer) {
        return -1;
    }
    // The job never points at the buffer or the run's view once the run is over.
    struct ForgetBuffer {
        ~ForgetBuffer() {
            downloadJob.data = nullptr;
            downloadJob.page = nullptr;
        }
    } forget;
    downloadJob.cancel = 0;
    page.downloadStarted();
    for (size_t i = 0; i < files.size(); ++i) {
        if (download_one(page, static_cast<int32_t>(i), files[i], buffer.get()) != 0) {
            // The status line says how the run ended, not the step it was at.
            if (const std::string ended = page.lastMessageLine(); !ended.empty()) {
                shown.setStatus(ended);
            }
            return -9;
        }
    }
    buffer.reset();
    downloadJob.data = nullptr;
    page.setStatus("All downloading is successful!");
    page.showMessage("Downloading is successful!", "Firmware Loader!", MessageIcon::Information);
    return 0;
}

int32_t download_monitor_thread(DownloadView& page, const std::vector<std::string>& files) {
    trace_printf("%d:%s,%d,Enter DownloadMonitorThread\n", TRACE_WHERE);
    const int32_t result = download_all_files(page, files);
    page.downloadEnded();
    trace_printf("%d:%s,%d,Exit DownloadMonitorThread, nRtn=%d\n", TRACE_WHERE, result);
    return result;
}

}  // namespace k40::download
