#include "download/download_thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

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
constexpr uint8_t kDoneOk = '0';
// A pass that ended on a block the printer did not confirm (k40_download sends the file again).
constexpr int32_t kPassUnconfirmed = 1;
// What the printer still sends after a block that was not confirmed (its late receipt and done
// message) is read until the line has been quiet this long, at most kDrainReads reads.
constexpr uint32_t kDrainQuietMs = 2000;
constexpr int kDrainReads = 16;

// Sends one block once. @return 0 confirmed (receipt and done status '0'), -9 not confirmed
// (filled in @p unconfirmed), -21 or -22 as k40_large_download.
int32_t send_block(serial::PortHandle port, const uint8_t* block, uint32_t size,
                   const std::atomic<int32_t>& cancel, UnconfirmedBlock& unconfirmed) {
    if (cancel.load() != 0) {
        return -21;
    }
    uint8_t status = 0;
    const int32_t result = proto::k40_print_text_trans(size, block, port, true, &status);
    trace_printf("%d:%s,%d,after k40_print_text_trans, nRtn=%d\n", TRACE_WHERE, result);
    if (cancel.load() != 0) {
        return -22;
    }
    if (result == 0 && status == kDoneOk) {
        return 0;
    }
    unconfirmed.result = result;
    unconfirmed.status = status;
    return -9;
}

// Reads and drops what the printer still sends after a block it did not confirm in time, so
// that a late reply is never taken for the answer to the next request. A cancel ends it.
void drain_late_reply(serial::PortHandle port, const std::atomic<int32_t>& cancel) {
    std::vector<uint8_t> dropped(proto::kReplyBufferSize);
    for (int i = 0; i < kDrainReads && serial::com_line_lost(port).empty() && cancel.load() == 0;
         ++i) {
        if (serial::com_read(port, dropped.data(), static_cast<uint32_t>(dropped.size()),
                             kDrainQuietMs) < 1) {
            return;
        }
    }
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
    void fileRepeated(int32_t fileIndex, const std::string& path,
                      const std::string& note) override {
        page_.fileRepeated(fileIndex, path, note);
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

std::string unconfirmed_text(const UnconfirmedBlock& block) {
    return "block " + std::to_string(block.block) + " of " + std::to_string(block.blocks) +
           " not confirmed";
}

std::string unconfirmed_reason(const UnconfirmedBlock& block) {
    if (block.result == -5) {
        return "no frame receipt within " + std::to_string(proto::kReceiptWaitMs / 1000) + " s";
    }
    if (block.result != 0) {
        return "no done message within " + std::to_string(proto::kDoneWaitMs / 1000) +
               " s, or a malformed one";
    }
    char status[8];
    if (block.status >= 0x20 && block.status < 0x7F) {
        std::snprintf(status, sizeof status, "'%c'", block.status);
    } else {
        std::snprintf(status, sizeof status, "0x%02X", block.status);
    }
    return std::string("done status ") + status;
}

int32_t k40_large_download(serial::PortHandle port, const uint8_t* image, int32_t length,
                           const std::atomic<int32_t>& cancel, DownloadView& view,
                           const std::function<void(int32_t)>& acknowledged,
                           UnconfirmedBlock* unconfirmed) {
    const int32_t setting = usable_frame_size(frameSize.load());
    const int32_t block_size = download_block_size(setting);
    view.setProgressRange(static_cast<uint16_t>(length > 0 ? length / setting : 0));
    view.setProgressStep(1);
    UnconfirmedBlock failed;
    failed.blocks = length > 0 ? (length + block_size - 1) / block_size : 0;
    int32_t block = 1;
    for (int32_t position = 0; position < length; position += block_size, ++block) {
        view.setProgressPos(block);
        const int32_t size = std::min(block_size, length - position);
        failed.block = block;
        const int32_t result =
            send_block(port, image + position, static_cast<uint32_t>(size), cancel, failed);
        if (result != 0) {
            if (result == -9 && unconfirmed != nullptr) {
                *unconfirmed = failed;
            }
            return result;
        }
        if (acknowledged) {
            acknowledged(position + size);
        }
    }
    return 0;
}

namespace {

// One pass of a file: ENQ, erase, blocks, EOT. @p note is the status line of a pass that sends
// the file again ("" for the first). @return 0, -2, -9, -11 or -6 as k40_download, or
// kPassUnconfirmed when a block was not confirmed (nothing shown; @p unconfirmed says which).
int32_t send_pass(DownloadJob& job, serial::PortHandle port, const std::string& note,
                  UnconfirmedBlock& unconfirmed) {
    DownloadView& page = *job.page;
    if (repeat_handshake(proto::k40_enq_trans, port, true) != 0) {
        show_failure(page, port, "ENQ error! maybe K40 not in download mode.");
        return -2;
    }
    int32_t result = erase_trans(port, job.address, job.length, page);
    trace_printf("%d:%s,%d,erase_trans return %d\n", TRACE_WHERE, result);
    if (result != 0) {
        return -9;
    }
    page.setStatus(note.empty() ? "Downloading file ..." : note);
    page.phaseChanged(DownloadPhase::SendingBlocks);
    result = k40_large_download(
        port, job.data, job.length, job.cancel, page,
        [&job](int32_t bytes) {
            job.acknowledged = bytes;
            job.page->fileProgress(job.fileIndex, job.path, bytes, job.length);
        },
        &unconfirmed);
    trace_printf("%d:%s,%d,k40_large_download return %d\n", TRACE_WHERE, result);
    if (result == -9 && serial::com_line_lost(port).empty()) {
        return kPassUnconfirmed;
    }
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

// Ends a pass whose block was not confirmed: the printer's late words are dropped and download
// mode is closed with EOT (its result only traced; the next pass's ENQ judges the line).
void end_unconfirmed_pass(serial::PortHandle port, const std::atomic<int32_t>& cancel,
                          const UnconfirmedBlock& unconfirmed, int32_t pass) {
    trace_printf("%d:%s,%d,block %d of %d not confirmed in pass %d: %s\n", TRACE_WHERE,
                 unconfirmed.block, unconfirmed.blocks, pass,
                 unconfirmed_reason(unconfirmed).c_str());
    drain_late_reply(port, cancel);
    repeat_handshake(proto::k40_eot_trans, port, false);
}

}  // namespace

int32_t k40_download(DownloadJob& job) {
    const serial::PortHandle port = serial::sharedPort.load();
    DownloadView& page = *job.page;
    trace_printf("%d:%s,%d,Enter k40_download\n", TRACE_WHERE);
    UnconfirmedBlock unconfirmed;
    std::string note;
    for (int32_t pass = 1;; ++pass) {
        if (pass > 1) {
            job.acknowledged = 0;
            page.fileProgress(job.fileIndex, job.path, 0, job.length);
        }
        const int32_t result = send_pass(job, port, note, unconfirmed);
        if (result != kPassUnconfirmed) {
            return result;
        }
        const bool last = pass == kFilePasses;
        if (!last) {
            // Told at once: the end of the pass takes a few seconds.
            note = unconfirmed_text(unconfirmed) + ": file sent again from its start, pass " +
                   std::to_string(pass + 1) + " of " + std::to_string(kFilePasses);
            page.setStatus(note);
            page.fileRepeated(job.fileIndex, job.path, note);
        }
        end_unconfirmed_pass(port, job.cancel, unconfirmed, pass);
        if (!serial::com_line_lost(port).empty() || job.cancel.load() != 0) {
            break;  // no further pass: the line's message, or the cancel, says why
        }
        if (last) {
            show_failure(page, port,
                         std::string(kFlashError) + "\n" + unconfirmed_text(unconfirmed) +
                             " in pass " + std::to_string(pass) + " of " +
                             std::to_string(kFilePasses) + ": " + unconfirmed_reason(unconfirmed));
            return -11;
        }
    }
    show_failure(page, port, kFlashError);
    return -11;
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
    // No file may erase or write outside its region: every range is checked before any byte
    // goes out.
    if (refuse_outside_regions(page, files) != 0) {
        shown.setStatus(page.lastMessageLine());
        return -9;
    }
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
