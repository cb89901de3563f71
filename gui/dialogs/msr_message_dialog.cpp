/*
 * Puts each track's text into its own read-only box, one grid row per track, with OK below to
 * close the dialog.
 */
#include "dialogs/msr_message_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstring>

#include "shell/fonts.h"
#include "shell/page_controls.h"

namespace k40::gui {

MsrMessageDialog::MsrMessageDialog(const keys::MsrDisplayBuffer& display, QWidget* parent)
    : QDialog(parent), ok_(new QPushButton(QStringLiteral("OK"))) {
    setWindowTitle(QString::fromUtf8(kMsrMessageCaption));
    setModal(true);
    auto* grid = new QGridLayout(this);
    for (int t = 0; t < 3; ++t) {
        auto* box = new QPlainTextEdit;
        box->setReadOnly(true);
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        box->setFont(fixed_pitch_font());
        // Two text lines plus 24 pixels: a line spacing of 16 gives a height of 56.
        box->setFixedHeight(box->fontMetrics().lineSpacing() * 2 + 24);
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 60);
        const char* text = display.track[t];
        // The length is capped at the buffer's size, so a text that fills it without a closing
        // zero is not read past its end.
        box->setPlainText(QString::fromLocal8Bit(
            text, static_cast<qsizetype>(strnlen(text, keys::kDisplayTrackSize))));
        grid->addWidget(buddy_label(QStringLiteral("Track %1").arg(t + 1), box), t, 0,
                        Qt::AlignTop);
        grid->addWidget(box, t, 1);
        boxes_[static_cast<size_t>(t)] = box;
    }
    ok_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    // Row 3 follows the track rows 0 to 2 and spans the label and box columns.
    grid->addLayout(buttons, 3, 0, 1, 2);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace k40::gui
