/*
 * Runs one download at a time on a thread of its own: start launches it, cancel only requests the
 * stop, and wait joins the thread and hands back its result.
 */
#include "download/download_worker.h"

#include "download/download_thread.h"

namespace k40::download {

DownloadWorker::~DownloadWorker() {
    if (running()) {
        cancel();
    }
    wait();
}

bool DownloadWorker::start(DownloadView& page, std::vector<std::string> files) {
    if (running()) {
        return false;
    }
    wait();  // a finished run's thread is joined before the next starts
    running_ = true;
    thread_ = std::thread([this, &page, list = std::move(files)] {
        // Stored before running_ falls, so a caller that sees running() false already finds this
        // run's result.
        result_ = download_monitor_thread(page, list);
        running_ = false;
    });
    return true;
}

void DownloadWorker::cancel() {
    request_download_cancel();
}

int32_t DownloadWorker::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
    return result_.load();
}

}  // namespace k40::download
