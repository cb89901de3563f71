// The MSR Demo page: starts and stops the card reading loop on a thread of its own and shows the
// three tracks of the last swipe and the read counters. The loop posts a refresh after each step;
// the page then copies the texts and counters, which the loop keeps under its lock. Refreshes are
// coalesced: at most one is queued at a time, so the window's queue never grows. A loop that
// ended on a lost line is joined, the page says why and the window closes the port.
#pragma once

#include <array>
#include <atomic>
#include <thread>

#include "msr/msr_thread.h"
#include "shell/page.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace k40::gui {

class PortStatus;

inline constexpr const char* kMsrNotStopped = "Msr read not stop yet!";

class MsrDemoPage : public K40Page, public msr::MsrRefreshTarget {
    Q_OBJECT
  public:
    /// The counters in the order of their labels.
    enum Counter { Requests, Acknowledged, Three, Two, One, Failures, Timeouts, NoResponse };

    explicit MsrDemoPage(PageServices& services, QWidget* parent = nullptr);
    /// Stops the reader and waits for it (the window refuses to close while it reads).
    ~MsrDemoPage() override;

    void onSetActive() override;
    QString leaveRefusal() const override;

    /// True while the reader thread exists.
    bool reading() const { return reader_.joinable(); }

    /// Called on the reader thread: posts the refresh to the page.
    void postRefresh() override;

    QPushButton* startButton() const { return start_; }
    QPushButton* stopButton() const { return stop_; }
    PortStatus* portStatus() const { return portStatus_; }
    QPlainTextEdit* trackBox(int track) const { return tracks_[static_cast<size_t>(track)]; }
    QLabel* counterLabel(Counter counter) const { return values_[counter]; }
    QLabel* statusLine() const { return status_; }

  private:
    QWidget* buildTracks();
    QWidget* buildCounters();
    void copyToControls();
    void endOnLostLine(const std::string& reason);
    void refreshStatistics(const msr::MsrStatistics& stats);
    void startReading();
    void stopReading();

    QPushButton* start_;
    QPushButton* stop_;
    std::array<QPlainTextEdit*, 3> tracks_{};
    std::array<QLabel*, 8> values_{};
    QLabel* status_;
    PortStatus* portStatus_;
    msr::MsrDisplay display_;
    msr::MsrThreadParams params_;
    std::thread reader_;
    std::atomic<bool> refreshQueued_{false};
};

}  // namespace k40::gui
