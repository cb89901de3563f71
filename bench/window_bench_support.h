// What the window benchmarks share: the event loop's longest gap, and their main().
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace k40::bench {

// Records the time between consecutive turns of the event loop: a zero-interval timer fires once
// per turn. With an interval (ms), a precise timer of that interval measures instead how late the
// loop answers while it otherwise sleeps, as a window does: a loop kept spinning by a zero timer
// is taken for a busy thread and given less of a crowded machine's time.
class LoopGaps {
  public:
    explicit LoopGaps(int intervalMs = 0) : intervalMs_(intervalMs) {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) {
                longest_ = std::max(longest_, now - last_);
                ++turns_;
            }
            last_ = now;
        });
    }
    void start() {
        clock_.start();
        last_ = -1;
        longest_ = 0;
        turns_ = 0;
        timer_.start(intervalMs_);
    }
    void stop() { timer_.stop(); }
    double longestMs() const { return static_cast<double>(longest_) / 1e6; }
    int64_t turns() const { return turns_; }

  private:
    int intervalMs_ = 0;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 longest_ = 0;
    int64_t turns_ = 0;
};

// The benchmarks' main(): the window offscreen unless a platform is named.
inline int run_window_benchmarks(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace k40::bench
