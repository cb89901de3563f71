// The download run on its own worker thread (std::thread), one at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "download/download_view.h"

namespace k40::download {

/// Owns the worker thread of a download run. The page (or the command-line tool) keeps one.
/// Thread safety: start, wait and the destructor belong to one thread (the one that owns the
/// worker); running and cancel may be called from any thread.
class DownloadWorker {
  public:
    DownloadWorker() = default;
    /// Cancels a run that still goes and waits for it.
    ~DownloadWorker();
    DownloadWorker(const DownloadWorker&) = delete;
    DownloadWorker& operator=(const DownloadWorker&) = delete;

    /// Starts download_monitor_thread over @p files, reporting to @p page (which must outlive the
    /// run). @return true when started; false when a run still goes.
    bool start(DownloadView& page, std::vector<std::string> files);

    /// @return true from start until the thread procedure has returned.
    bool running() const { return running_.load(); }

    /// Asks the run to stop (request_download_cancel).
    void cancel();

    /// Waits until the run has ended. @return its result (the thread's exit code), or 0 when
    /// no run was started.
    int32_t wait();

  private:
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<int32_t> result_{0};
};

}  // namespace k40::download
