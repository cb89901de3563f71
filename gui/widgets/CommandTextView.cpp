/*
 * Draws and selects lines of text that are fetched one at a time by index. The vertical scroll bar
 * counts in lines, so its value is the first line in view, and painting, hit testing and paging
 * start from it. Clicks, drags and movement keys turn into a line index for moveCurrent, which
 * updates the selection, scrolls and repaints. Scroll ranges depend on the line count, the font
 * and the viewport size, so updateScrollBars must run after the count or the size changes.
 */
#include "widgets/CommandTextView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>
#include <climits>

#include "shell/fonts.h"

namespace k40::gui {
namespace {

// The widest line: 48 bytes of a dot row as "%02X " items.
constexpr int kWidestLine = 48 * 3;
constexpr int kMargin = 4;  // pixels left of the text

}  // namespace

CommandTextView::CommandTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    // Set before updateScrollBars, which measures in this font; one advance width per character
    // holds only for a fixed pitch.
    setFont(fixed_pitch_font());
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    updateScrollBars();
}

void CommandTextView::setPicture(std::shared_ptr<const imaging::PictureCommands> picture) {
    picture_ = std::move(picture);
    // Scroll bars and line indices are int, so a larger count is capped and the lines beyond it
    // can't be reached.
    lines_ = picture_ ? static_cast<int>(std::min<int64_t>(picture_->lineCount(), INT_MAX)) : 0;
    // Old indices could lie past the end of the new text, so the selection is dropped.
    anchor_ = -1;
    current_ = -1;
    setAccessibleDescription(QStringLiteral("%1 lines").arg(lines_));
    verticalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
}

int CommandTextView::lineCount() const {
    return lines_;
}

QString CommandTextView::line(int index) const {
    if (!picture_ || index < 0 || index >= lines_) {
        return {};
    }
    const std::string text = picture_->line(index);
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

QString CommandTextView::toPlainText() const {
    QStringList all;
    for (int i = 0; i < lines_; ++i) {
        all << line(i);
    }
    // The last line gets a line feed too: lines a and b give "a\nb\n", while no lines give an
    // empty string.
    return all.isEmpty() ? QString() : all.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

int CommandTextView::firstVisibleLine() const {
    return verticalScrollBar()->value();
}

std::pair<int, int> CommandTextView::selection() const {
    if (current_ < 0) {
        return {-1, -1};
    }
    // The anchor stays put while the current line moves to either side of it: anchor 7 and current
    // 3 give 3 to 7.
    return {std::min(anchor_, current_), std::max(anchor_, current_)};
}

void CommandTextView::copy() const {
    const auto [first, last] = selection();
    if (first < 0) {
        return;
    }
    QStringList copied;
    for (int i = first; i <= last && i < first + kMaxCopiedLines; ++i) {
        copied << line(i);
    }
    QApplication::clipboard()->setText(copied.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void CommandTextView::scrollToBottom() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QSize CommandTextView::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QLatin1Char('0')) * 60, metrics.lineSpacing() * 20};
}

int CommandTextView::visibleLines() const {
    // Counts whole lines only: 205 pixels at 20 a line give 10. At least 1, so Page Up and Page
    // Down still move in a very low viewport.
    return std::max(1, viewport()->height() / fontMetrics().lineSpacing());
}

int CommandTextView::lineAt(int y) const {
    // A y above the viewport counts as its top line; the result can pass the last line, so callers
    // compare or clamp it.
    return firstVisibleLine() + std::max(0, y) / fontMetrics().lineSpacing();
}

void CommandTextView::updateScrollBars() {
    const int shown = visibleLines();
    // The maximum puts the last line at the bottom: 100 lines with 20 shown scroll to 80, showing
    // 80 to 99.
    verticalScrollBar()->setRange(0, std::max(0, lines_ - shown));
    verticalScrollBar()->setPageStep(shown);
    verticalScrollBar()->setSingleStep(1);
    const int width = fontMetrics().horizontalAdvance(QString(kWidestLine, QLatin1Char('0')));
    horizontalScrollBar()->setRange(0, std::max(0, width + 2 * kMargin - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().horizontalAdvance(QLatin1Char('0')));
}

// Only the lines in view are made.
void CommandTextView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int spacing = fontMetrics().lineSpacing();
    const int first = firstVisibleLine();
    // The extra line covers one cut off at the bottom edge. With no text this is -1 and the loop
    // doesn't run.
    const int last = std::min(lines_ - 1, first + viewport()->height() / spacing + 1);
    const auto [selectedFirst, selectedLast] = selection();
    const int x = kMargin - horizontalScrollBar()->value();
    for (int i = first; i <= last; ++i) {
        const QRect row(0, (i - first) * spacing, viewport()->width(), spacing);
        const bool selected = i >= selectedFirst && i <= selectedLast;
        if (selected) {
            painter.fillRect(row, palette().color(QPalette::Highlight));
        }
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(x, row.top() + fontMetrics().ascent(), line(i));
    }
}

void CommandTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void CommandTextView::moveCurrent(int line, bool extend) {
    if (lines_ == 0) {
        return;
    }
    // Callers may pass a line before the start or past the end.
    current_ = std::clamp(line, 0, lines_ - 1);
    if (!extend || anchor_ < 0) {
        anchor_ = current_;
    }
    if (current_ < firstVisibleLine()) {
        verticalScrollBar()->setValue(current_);
    } else if (current_ >= firstVisibleLine() + visibleLines()) {
        verticalScrollBar()->setValue(current_ - visibleLines() + 1);
    }
    viewport()->update();
}

void CommandTextView::mousePressEvent(QMouseEvent* event) {
    // A press below the last line is ignored, whereas a drag there is clamped to that line.
    if (event->button() == Qt::LeftButton && lineAt(event->position().toPoint().y()) < lines_) {
        moveCurrent(lineAt(event->position().toPoint().y()),
                    event->modifiers().testFlag(Qt::ShiftModifier));
    }
}

void CommandTextView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons().testFlag(Qt::LeftButton)) {
        moveCurrent(lineAt(event->position().toPoint().y()), true);
    }
}

void CommandTextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        anchor_ = 0;
        // With no text this is -1, which selection() reports as none.
        current_ = lines_ - 1;
        viewport()->update();
        return;
    }
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    const int at = std::max(current_, 0);
    switch (event->key()) {
        case Qt::Key_Up:
            moveCurrent(at - 1, extend);
            return;
        case Qt::Key_Down:
            moveCurrent(current_ + 1, extend);
            return;
        case Qt::Key_PageUp:
            moveCurrent(at - visibleLines(), extend);
            return;
        case Qt::Key_PageDown:
            moveCurrent(at + visibleLines(), extend);
            return;
        case Qt::Key_Home:
            moveCurrent(0, extend);
            return;
        case Qt::Key_End:
            moveCurrent(lines_ - 1, extend);
            return;
        default:
            QAbstractScrollArea::keyPressEvent(event);
    }
}

}  // namespace k40::gui
