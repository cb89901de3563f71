// A download view that records every report as a line of text, for the download tests.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "download/download_view.h"

namespace k40::download::test {

class RecordingView : public DownloadView {
  public:
    /// Called with each event after it is recorded (on the download's thread).
    std::function<void(const std::string&)> hook;

    void setStatus(const std::string& text) override { record("status " + text); }
    void setProgressRange(int32_t maximum) override { record("range " + std::to_string(maximum)); }
    void setProgressStep(int32_t step) override { record("step " + std::to_string(step)); }
    void setProgressPos(int32_t position) override { record("pos " + std::to_string(position)); }
    void showMessage(const std::string& text, const std::string& title, MessageIcon icon) override {
        const char* names[] = {"none", "exclamation", "information"};
        record("message " + text + " | " + title + " | " + names[static_cast<int>(icon)]);
    }
    void downloadStarted() override { record("started"); }
    void downloadEnded() override { record("ended"); }
    void phaseChanged(DownloadPhase phase) override {
        record(phase == DownloadPhase::Erasing ? "phase erasing" : "phase blocks");
    }
    void fileProgress(int32_t index, const std::string& path, int64_t sent,
                      int64_t total) override {
        record("per-file " + std::to_string(index) + " " + name(path) + " at " +
               std::to_string(sent) + " of " + std::to_string(total));
    }
    void fileRepeated(int32_t index, const std::string& path, const std::string& note) override {
        record("repeated " + std::to_string(index) + " " + name(path) + " " + note);
    }
    void fileFinished(int32_t index, const std::string& path, int32_t result,
                      int64_t bytes) override {
        record("per-file " + std::to_string(index) + " " + name(path) + " finished " +
               std::to_string(result) + ", " + std::to_string(bytes) + " bytes");
    }

    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    /// The recorded events that begin with @p prefix.
    std::vector<std::string> events(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& event : events()) {
            if (event.rfind(prefix, 0) == 0) {
                found.push_back(event);
            }
        }
        return found;
    }

  private:
    static std::string name(const std::string& path) { return path.substr(path.rfind('/') + 1); }
    void record(const std::string& event) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            events_.push_back(event);
        }
        if (hook) {
            hook(event);
        }
    }

    mutable std::mutex lock_;
    std::vector<std::string> events_;
};

}  // namespace k40::download::test
