/*
 * Keeps a label's text current during a wait by asking a callback for it on a timer, and clears
 * the label at the end.
 */
#include "shell/wait_countdown.h"

#include <QLabel>
#include <QTimer>

#include <chrono>

#include "protocol/wait_time.h"

namespace k40::gui {

WaitCountdown::WaitCountdown(QLabel* label, std::function<QString()> text)
    : label_(label), text_(std::move(text)), timer_(new QTimer(this)) {
    connect(timer_, &QTimer::timeout, this, &WaitCountdown::show);
    // At four updates a second, a new value shows about 250 ms late at most while the event loop
    // runs.
    timer_->start(250);
    show();
}

WaitCountdown::WaitCountdown(QLabel* label, uint64_t limitMs)
    : WaitCountdown(label, [limitMs, start = std::chrono::steady_clock::now()] {
          const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now() - start);
          return QStringLiteral("Waiting for the printer: %1 s left at most.")
              .arg(protocol::seconds_left(elapsed.count(), limitMs));
      }) {}

WaitCountdown::~WaitCountdown() {
    if (label_ != nullptr) {
        label_->clear();
    }
}

void WaitCountdown::refresh() {
    // Queued, so show() runs later on this object's own thread, whichever thread calls.
    QMetaObject::invokeMethod(this, &WaitCountdown::show, Qt::QueuedConnection);
}

void WaitCountdown::show() {
    if (label_ != nullptr) {
        label_->setText(text_());
    }
}

}  // namespace k40::gui
