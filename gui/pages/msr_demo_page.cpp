/*
 * Runs the card reading loop on reader_ and mirrors its results in the page's widgets. The loop
 * works on display_ and has postRefresh() called from its own thread; copyToControls() then takes
 * a snapshot on the page's thread and fills the boxes and counters. A joinable reader_ is the
 * page's sign that a read is on, so the thread must be joined before Start can make another. That
 * join happens in stopReading(), in the destructor, or in endOnLostLine() when the loop gave up by
 * itself.
 */
#include "pages/msr_demo_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <cstdint>
#include <system_error>

#include "serial/com_port.h"
#include "shell/exchange.h"
#include "shell/fonts.h"
#include "shell/page_controls.h"
#include "shell/port_status.h"
#include "shell/wait_countdown.h"
#include "trace/trace.h"

namespace k40::gui {
namespace {

// The captions of the counters, in the order of MsrDemoPage::Counter.
constexpr std::array<const char*, 8> kCounterCaptions = {
    "Number of requests for MSR card data:",
    "Number of acknowledged card swipes:",
    "3 Tracks:",
    "2 Tracks:",
    "1 Track:",
    "0 Tracks:",
    "Timeouts:",
    "Not Respond Times:",
};

constexpr const char* kReadingText =
    "Reading cards: swipe a card on the printer. Stop ends after the current read.";

// The height is fixed at three lines of the font plus 12 pixels; Tab moves on to the next control
// instead of typing a tab.
QPlainTextEdit* track_box() {
    auto* box = new QPlainTextEdit;
    box->setFont(fixed_pitch_font());
    box->setTabChangesFocus(true);
    box->setFixedHeight(box->fontMetrics().lineSpacing() * 3 + 12);
    return box;
}

// Decodes the bytes in the locale's character set. The length is passed along, so a zero byte
// inside the text does not cut it short.
QString shown(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

MsrDemoPage::MsrDemoPage(PageServices& services, QWidget* parent)
    : K40Page(QStringLiteral("MSR Demo"), services, parent),
      start_(new QPushButton(QStringLiteral("&Start"))),
      stop_(new QPushButton(QStringLiteral("S&top"))),
      status_(new QLabel),
      portStatus_(makePortStatus()) {
    // The thread gets at display_ and the page through these plain pointers, so both have to
    // outlive it.
    params_.display = &display_;
    params_.target = this;
    start_->setDefault(true);
    stop_->setEnabled(false);
    status_->setWordWrap(true);
    name_value(status_, QStringLiteral("Status"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(status_, 1);
    buttons->addWidget(portStatus_);
    buttons->addSpacing(12);
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildTracks());
    layout->addWidget(buildCounters());
    layout->addStretch(1);
    layout->addLayout(buttons);

    connect(start_, &QPushButton::clicked, this, &MsrDemoPage::startReading);
    connect(stop_, &QPushButton::clicked, this, &MsrDemoPage::stopReading);
    copyToControls();
}

// Joins before any member is destroyed: the loop still uses display_ and params_, and destroying a
// joinable std::thread ends the program. The join can last as long as the current read cycle.
MsrDemoPage::~MsrDemoPage() {
    if (reader_.joinable()) {
        params_.stop = 1;
        reader_.join();
    }
}

QWidget* MsrDemoPage::buildTracks() {
    auto* group = new QGroupBox;
    group->setAccessibleName(QStringLiteral("Tracks"));
    auto* grid = new QGridLayout(group);
    for (int t = 0; t < 3; ++t) {
        QPlainTextEdit* box = track_box();
        tracks_[static_cast<size_t>(t)] = box;
        grid->addWidget(buddy_label(QStringLiteral("Track %1:").arg(t + 1), box), t, 0,
                        Qt::AlignTop);
        grid->addWidget(box, t, 1);
    }
    return group;
}

// Two columns: the requests and the swipes, then the outcomes; the no-response row stays hidden.
QWidget* MsrDemoPage::buildCounters() {
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    for (size_t c = 0; c < kCounterCaptions.size(); ++c) {
        auto* value = new QLabel;
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("0000000")));
        values_[c] = value;
        QLabel* caption = value_caption(QString::fromUtf8(kCounterCaptions[c]), value);
        // Requests and Acknowledged (0 and 1) take rows 0 and 1 on the left, NoResponse (7) row 2
        // below them. The outcomes go to the right from row 0: Three is 2 - 2 = 0, Timeouts is 6 -
        // 2 = 4.
        const bool left = c < Three || c == NoResponse;
        const int row =
            left ? (c == NoResponse ? 2 : static_cast<int>(c)) : static_cast<int>(c) - 2;
        const int column = left ? 0 : 3;
        grid->addWidget(caption, row, column);
        grid->addWidget(value, row, column + 1);
        // Hidden but still created, because refreshStatistics() writes to all eight labels.
        if (c == NoResponse) {
            caption->hide();
            value->hide();
        }
    }
    grid->setColumnMinimumWidth(2, 24);
    // Column 5 holds no widget; it takes the spare width and keeps the counters together on the
    // left.
    grid->setColumnStretch(5, 1);
    return box;
}

// Nothing changes the texts while the page is not shown (no reader runs then), so the boxes keep
// what they showed, edits included; the counters are shown again.
void MsrDemoPage::onSetActive() {
    start_->setEnabled(portReady() && !reading());
    portStatus_->refresh();
    refreshStatistics(display_.snapshot().stats);
}

QString MsrDemoPage::leaveRefusal() const {
    return reading() ? QString::fromUtf8(kMsrNotStopped) : QString();
}

// exchange() returns the old value, so only the call that turns the flag from false to true posts.
// The queued call moves the work to the page's thread, the one that may touch widgets.
void MsrDemoPage::postRefresh() {
    if (!refreshQueued_.exchange(true)) {
        QMetaObject::invokeMethod(this, &MsrDemoPage::copyToControls, Qt::QueuedConnection);
    }
}

void MsrDemoPage::copyToControls() {
    // Cleared before the snapshot is taken: a step that comes after the snapshot then queues
    // another refresh. Clearing it afterwards could swallow that step's refresh and leave old
    // values on show.
    refreshQueued_ = false;
    const msr::MsrDisplay::Snapshot snapshot = display_.snapshot();
    const std::string* const texts[3] = {&snapshot.track1Text, &snapshot.track2Text,
                                         &snapshot.track3Text};
    for (size_t t = 0; t < tracks_.size(); ++t) {
        tracks_[t]->setPlainText(shown(*texts[t]));
    }
    refreshStatistics(snapshot.stats);
    // A refresh queued before Stop finished may arrive after the thread was joined; reading() is
    // false then, which prevents a second join that would throw.
    if (!snapshot.lineLost.empty() && reading()) {
        endOnLostLine(snapshot.lineLost);
    }
}

// The loop has ended by itself (it noted the reason as its last step): it is joined at once.
void MsrDemoPage::endOnLostLine(const std::string& reason) {
    reader_.join();
    status_->setText(QString::fromStdString(serial::line_lost_text(reason)));
    stop_->setEnabled(false);
    report_line_lost();
    // Asked after report_line_lost(), so that Start follows the state the port is left in.
    start_->setEnabled(portReady());
}

// The array follows the order of Counter, not the field names: failures appear under "0 Tracks:"
// and decodeErrors under "Timeouts:".
void MsrDemoPage::refreshStatistics(const msr::MsrStatistics& stats) {
    const int32_t counts[8] = {stats.requests,     stats.acknowledged, stats.threeTracks,
                               stats.twoTracks,    stats.oneTrack,     stats.failures,
                               stats.decodeErrors, stats.noResponse};
    for (size_t c = 0; c < values_.size(); ++c) {
        values_[c]->setText(QString::number(counts[c]));
    }
}

void MsrDemoPage::startReading() {
    // Still 1 from the last Stop, so it has to be reset before a new loop starts.
    params_.stop = 0;
    display_.resetCounters();
    refreshStatistics(msr::MsrStatistics{});
    // Assigning to a std::thread that is still joinable would end the program.
    if (!reader_.joinable()) {
        // Both values are narrowed to unsigned for %x, so a 64-bit address shows only its low 32
        // bits.
        trace::trace_printf("will begin thread, CDlg address is %x, m_hWnd=%x\n",
                            static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)),
                            static_cast<unsigned>(window()->winId()));
        // Set before the thread exists, so the loop finds it true from its first step; taken back
        // if the system cannot create the thread.
        params_.running = true;
        try {
            reader_ = std::thread([this] { msr::msr_thread_proc(params_); });
        } catch (const std::system_error&) {
            params_.running = false;
            return;  // the page stays idle and says nothing
        }
    }
    status_->setText(QString::fromUtf8(kReadingText));
    start_->setEnabled(false);
    stop_->setEnabled(true);
}

// The reader ends only after its current cycle, which may wait for a card for up to 57 s; the
// window keeps painting meanwhile and says how long the wait may still last.
void MsrDemoPage::stopReading() {
    params_.stop = 1;
    stop_->setEnabled(false);  // a second Stop has nothing left to do
    {
        // Asks for the remaining seconds afresh from a new snapshot, since the cycle advances
        // while Stop waits. The enclosing block ends the countdown before the status line is
        // written below.
        const WaitCountdown countdown(status_, [this] {
            const int32_t left =
                msr::cycle_seconds_left(display_.snapshot(), std::chrono::steady_clock::now());
            return QStringLiteral(
                       "Waiting for the printer to end the current card read: %1 s left at most.")
                .arg(left);
        });
        run_exchange([this] {
            reader_.join();
            return 0;
        });
    }
    // The loop may have met a lost line while Stop waited: run_exchange has closed the port.
    const std::string lost = display_.snapshot().lineLost;
    if (!lost.empty()) {
        status_->setText(QString::fromStdString(serial::line_lost_text(lost)));
        start_->setEnabled(portReady());
        return;
    }
    start_->setEnabled(true);
}

}  // namespace k40::gui
