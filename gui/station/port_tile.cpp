/*
 * Draws one printer's state as a column of text lines with a progress bar and a field for the
 * serial number. show() turns a PortState into what the widgets display and keeps a copy in
 * state_; showStopping(), showRefusal() and serialTaken() change their own flag or text and run it
 * again on that copy. Enter in the field just emits serialEntered(), and the receiver answers with
 * showRefusal() or serialTaken(). Whether the field is enabled is itself state: asksForSerial()
 * reads it together with the printer's wish.
 */
#include "station/port_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

#include "firmware_loader_job.h"
#include "port_texts.h"
#include "printer_serial.h"
#include "shell/page_controls.h"

namespace k40::gui {
namespace {

using station::PortResult;

// A tile's lines are as wide as a transfer line of a firmware file before they wrap.
constexpr const char* kWidestLine = "262144 of 262144 bytes, 11.2 KB/s, 25 s left";

QLabel* value_line(const QString& caption) {
    auto* label = new QLabel;
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    name_value(label, caption);
    return label;
}

// The text of a value label is its accessible name, whatever it shows; a line with nothing to
// show is left out.
void show_value(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(text);
    label->setVisible(!text.isEmpty());
}

QString title_text(const station::PortState& state) {
    QString title = QString::fromStdString(state.port);
    if (!state.usb_name.empty()) {
        title += QStringLiteral("  ") + QString::fromStdString(state.usb_name);
    }
    // A first printer gets no number: runs 1 leaves the port and USB name, runs 2 adds "(printer
    // 2)".
    if (state.runs > 1) {
        title += QStringLiteral("  (printer %1)").arg(state.runs);
    }
    return title;
}

// Green passed, red failed or refused, grey stopped; the others in the text's own colour.
QString result_style(PortResult result) {
    switch (result) {
        case PortResult::Passed:
            return QStringLiteral("color: #1b7f2a; font-weight: bold;");
        case PortResult::Failed:
        case PortResult::Refused:
            return QStringLiteral("color: #b00020; font-weight: bold;");
        case PortResult::Stopped:
            return QStringLiteral("color: #6b6b6b; font-weight: bold;");
        default:
            return {};
    }
}

}  // namespace

PortTile::PortTile(const station::PortState& state, QWidget* parent)
    : QFrame(parent),
      title_(value_line(QStringLiteral("Port"))),
      serial_(value_line(QStringLiteral("Serial number"))),
      serialRow_(new QWidget),
      serialEdit_(new QLineEdit),
      step_(value_line(QStringLiteral("Step"))),
      progress_(new QProgressBar),
      transfer_(value_line(QStringLiteral("Transfer"))),
      result_(value_line(QStringLiteral("Result"))),
      ksn_(value_line(QStringLiteral("KSN sent"))) {
    setFrameShape(QFrame::StyledPanel);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);  // rows as high as their tiles
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    auto* row = new QHBoxLayout(serialRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(buddy_label(QStringLiteral("Serial &number:"), serialEdit_));
    row->addWidget(serialEdit_, 1);
    serialEdit_->setMaxLength(static_cast<int>(station::kMaxSerialLength));
    serialEdit_->setToolTip(
        QStringLiteral("Scan the printer's serial number label, or type it and press Enter"));
    serialRow_->setVisible(false);
    connect(serialEdit_, &QLineEdit::returnPressed, this,
            [this] { emit serialEntered(serialEdit_->text()); });
    auto* layout = new QVBoxLayout(this);
    for (QWidget* line : {static_cast<QWidget*>(title_), static_cast<QWidget*>(serial_), serialRow_,
                          static_cast<QWidget*>(step_), static_cast<QWidget*>(progress_),
                          static_cast<QWidget*>(transfer_), static_cast<QWidget*>(result_),
                          static_cast<QWidget*>(ksn_)}) {
        layout->addWidget(line);
    }
    // Comes after the layout has given the lines a parent: show() makes lines visible, and Qt
    // opens a visible widget without a parent as a window of its own.
    show(state);
}

// The width comes from kWidestLine in the tile's font plus both sets of margins, not from the text
// shown now, so the width asked for does not change as the transfer line grows.
QSize PortTile::sizeHint() const {
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    const int text = fontMetrics().horizontalAdvance(QString::fromUtf8(kWidestLine));
    return {text + margins.left() + margins.right(), QFrame::sizeHint().height()};
}

void PortTile::showStopping(bool on) {
    stopping_ = on;
    show(state_);
}

// The refusal lasts while the printer still wants a serial: show() clears it again when
// state_.serial_wanted is false. The field is enabled afterwards, since serialTaken() may have
// disabled it.
void PortTile::showRefusal(const QString& text) {
    refusal_ = text;
    show(state_);
    serialEdit_->setEnabled(true);
    serialEdit_->selectAll();  // the next scan replaces the refused serial
}

// The disabled field makes asksForSerial() false even while state_ still says that a serial is
// wanted, so a late state does not ask again. show() enables the field at the first state that
// wants none.
void PortTile::serialTaken() {
    refusal_.clear();
    serialEdit_->setEnabled(false);
    show(state_);
}

bool PortTile::asksForSerial() const {
    return state_.serial_wanted && serialEdit_->isEnabled();
}

// What the result line says: "stopping" once Stop was asked, a refused serial with its reason,
// else the result in the station's words.
QString PortTile::resultText() const {
    // A port that had already ended keeps its result when Stop is asked: stopping_ counts only for
    // a waiting or running one, while state_.stopping counts in any case.
    const bool atWork =
        state_.result == PortResult::Waiting || state_.result == PortResult::Running;
    if (state_.stopping || (stopping_ && atWork)) {
        return QStringLiteral("stopping");
    }
    if (!refusal_.isEmpty()) {
        return QStringLiteral("refused: ") + refusal_;
    }
    if (state_.result == PortResult::Refused) {
        return QStringLiteral("refused: ") + QString::fromStdString(state_.reason);
    }
    return QString::fromStdString(station::port_result_text(state_));
}

void PortTile::show(const station::PortState& state) {
    state_ = state;
    if (const QString port = QString::fromStdString(state.port); port != accessibleName()) {
        setAccessibleName(port);
        name_control(progress_, port + QStringLiteral(" progress"));
    }
    show_value(title_, title_text(state));
    show_value(serial_, state.serial.empty()
                            ? QString()
                            : QStringLiteral("Serial ") + QString::fromStdString(state.serial));
    // A state that wants no serial ends the asking: the old refusal and the typed text go and the
    // field is enabled, ready for the next printer on this port.
    if (!state.serial_wanted) {
        refusal_.clear();
        serialEdit_->clear();
        serialEdit_->setEnabled(true);
    }
    serialRow_->setVisible(state.serial_wanted);
    show_value(step_, QString::fromStdString(station::port_step_text(state)));
    int permille = 0;
    if (state.result == PortResult::Passed) {
        permille = 1000;
    } else if (state.total > 0) {
        // Thousandths of the transfer: 131072 of 262144 gives 500. done is capped at total so that
        // the bar does not pass 1000, and the product is taken in 64 bits because 1000 times a
        // size above 2147483 bytes does not fit in 32.
        permille =
            static_cast<int>(std::min<int64_t>(state.done, state.total) * 1000 / state.total);
    }
    progress_->setValue(permille);
    show_value(transfer_, state.total > 0 ? QString::fromStdString(app::transfer_text(
                                                state.done, state.total, state.elapsed_ms))
                                          : QString());
    show_value(result_, resultText());
    // A style sheet set again polishes the label again, though it is the same: only on change.
    const PortResult shown = refusal_.isEmpty() ? state.result : PortResult::Refused;
    if (const QString style = result_style(shown); style != result_->styleSheet()) {
        result_->setStyleSheet(style);
    }
    show_value(ksn_, QString::fromStdString(station::port_ksn_text(state)));
}

// Halfway through a transfer of 262144 bytes, with a KSN: a total above zero asks for the transfer
// line, so the window measures a tile at work and not an empty one.
station::PortState PortTile::sampleState() {
    station::PortState state;
    state.port = "/dev/ttyUSB10";
    state.step = 0;
    state.steps = 3;
    state.step_kind = "download";
    state.done = 131072;
    state.total = 262144;
    state.elapsed_ms = 11000;
    state.result = PortResult::Running;
    state.ksn = "FFFF9876543210E00001";
    return state;
}

}  // namespace k40::gui
