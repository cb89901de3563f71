#include "shell/wait_countdown.h"

#include <QLabel>
#include <QTimer>

namespace k40::gui {

WaitCountdown::WaitCountdown(QLabel* label, std::function<QString()> text)
    : label_(label), text_(std::move(text)), timer_(new QTimer(this)) {
    connect(timer_, &QTimer::timeout, this, &WaitCountdown::show);
    timer_->start(250);
    show();
}

WaitCountdown::~WaitCountdown() {
    if (label_ != nullptr) {
        label_->clear();
    }
}

void WaitCountdown::show() {
    if (label_ != nullptr) {
        label_->setText(text_());
    }
}

}  // namespace k40::gui
