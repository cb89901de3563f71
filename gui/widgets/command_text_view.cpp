/*
 * Draws and selects lines of text that are fetched from a shared picture by index, so the state
 * kept here is a line count, an anchor line and a current line. Mouse, most keys and accessibility
 * clients end in moveCurrent, which clamps the line, updates the selection, scrolls and reports
 * the move. The accessible class translates between character offsets, which Qt's text interface
 * uses, and whole lines, which the view selects. Sums and counts that the picture gives as 64-bit
 * values are capped at INT_MAX, since Qt's offsets and scroll bars take int.
 */
#include "widgets/command_text_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

#include "shell/fonts.h"

namespace k40::gui {
namespace {

// The widest line: 48 bytes of a dot row as "%02X " items.
constexpr int kWidestLine = 48 * 3;
constexpr int kMargin = 4;  // pixels left of the text

}  // namespace

// The accessible face of the command text: its lines as text, made when asked for. Offsets count
// each line with one line end; a request for much text gets at most kMaxCopiedLines lines.
class CommandTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit CommandTextAccessible(CommandTextView* view)
        : QAccessibleWidget(view, QAccessible::EditableText), view_(view) {}

    // The cast to the text interface has to come before the conversion to void*: the class has two
    // bases at different addresses, and the caller reads the pointer as the type it asked for.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // The role is EditableText, so the state has to say that the text can be read and selected but
    // not changed.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.editable = false;
        return state;
    }

    // The end offset is the start of the line after the last selected one, so the line end is
    // included. With lines of 3 and 5 characters, which start at 0 and 4, selecting the second
    // gives 4 to 10.
    void selection(int index, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = 0;
        const auto [first, last] = view_->selection();
        if (index == 0 && first >= 0) {
            *startOffset = offsetOf(first);
            *endOffset = offsetOf(last + 1);
        }
    }
    int selectionCount() const override { return view_->selection().first >= 0 ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int) override { view_->setCurrentLine(view_->currentLine()); }
    // Offsets are widened to whole lines. The first call sets the anchor, the second extends from
    // it, so their order matters. The end is exclusive, hence the minus 1: with lines of 3 and 5
    // characters, 0 to 4 selects only the first line, where offset 4 itself would already pull in
    // the second. The max keeps an empty range on its start line.
    void setSelection(int, int startOffset, int endOffset) override {
        view_->moveCurrent(lineAt(startOffset), false);
        view_->moveCurrent(lineAt(std::max(startOffset, endOffset - 1)), true);
    }

    int cursorPosition() const override { return offsetOf(std::max(view_->currentLine(), 0)); }
    void setCursorPosition(int position) override { view_->setCurrentLine(lineAt(position)); }

    // A negative end means up to the end of the text. Whole lines are gathered first and then cut,
    // so the result can be shorter than asked when the line limit is reached.
    QString text(int startOffset, int endOffset) const override {
        startOffset = std::clamp(startOffset, 0, characterCount());
        endOffset =
            std::clamp(endOffset < 0 ? characterCount() : endOffset, startOffset, characterCount());
        QString text;
        const int first = lineAt(startOffset);
        for (int line = first;
             line < view_->lineCount() && line < first + CommandTextView::kMaxCopiedLines &&
             offsetOf(line) < endOffset;
             ++line) {
            text += view_->line(line) + QLatin1Char('\n');
        }
        // With lines of 3 and 5 characters, a request for 6 to 9 starts in the second line at 4,
        // so 2 characters are skipped and 3 kept.
        const int skip = startOffset - offsetOf(first);
        return text.mid(skip, endOffset - startOffset);
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                         int* endOffset) const override {
        *startOffset = *endOffset = -1;
        const int count = characterCount();
        // The offset just past the last character is allowed, as a cursor can stand there; below
        // it is treated as the last character.
        if (offset < 0 || offset > count || count == 0) {
            return {};
        }
        if (boundary == QAccessible::NoBoundary) {
            *startOffset = 0;
            *endOffset = count;
            return text(0, count);
        }
        const int line = lineAt(std::min(offset, count - 1));
        const int lineStart = offsetOf(line);
        const QString lineText = view_->line(line) + QLatin1Char('\n');
        // The whole line with its line end is the answer for every boundary type not handled
        // below, such as line, sentence and paragraph.
        int from = 0;
        int to = static_cast<int>(lineText.size());
        const int at = std::min(offset, count - 1) - lineStart;
        if (boundary == QAccessible::CharBoundary) {
            from = at;
            to = at + 1;
        } else if (boundary == QAccessible::WordBoundary) {
            // In a line "1D 76", position 4 lies inside the second item: the boundary before it is
            // 3 and the one after it 5, which gives "76".
            QTextBoundaryFinder finder(QTextBoundaryFinder::Word, lineText);
            finder.setPosition(at);
            from = finder.isAtBoundary()
                       ? at
                       : std::max(0, static_cast<int>(finder.toPreviousBoundary()));
            // Looking back may have moved the finder, so it is set again before looking ahead.
            finder.setPosition(at);
            to = static_cast<int>(finder.toNextBoundary());
            to = to < 0 ? static_cast<int>(lineText.size()) : to;
        }
        *startOffset = lineStart + from;
        *endOffset = lineStart + to;
        return lineText.mid(from, to - from);
    }

    // The character before the start of the unit at the offset belongs to the previous unit, so
    // that unit is looked up from there. A start of 0 means there is none before; a start of -1
    // means the offset was refused.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                             int* endOffset) const override {
        int start = 0;
        int end = 0;
        textAtOffset(offset, boundary, &start, &end);
        if (start <= 0) {
            *startOffset = *endOffset = -1;
            return {};
        }
        return textAtOffset(start - 1, boundary, startOffset, endOffset);
    }

    // Ends are exclusive, so the end of one unit is already the first character of the next. With
    // NoBoundary the unit is the whole text and nothing follows.
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                            int* endOffset) const override {
        int start = 0;
        int end = 0;
        textAtOffset(offset, boundary, &start, &end);
        if (end < 0 || end >= characterCount()) {
            *startOffset = *endOffset = -1;
            return {};
        }
        return textAtOffset(end, boundary, startOffset, endOffset);
    }

    int characterCount() const override {
        // The offset of the line after the last one is the length of the whole text.
        const imaging::PictureCommands* picture = view_->picture();
        return picture != nullptr ? static_cast<int>(std::min<int64_t>(
                                        picture->textOffset(view_->lineCount()), INT_MAX))
                                  : 0;
    }

    // Multiplying the column by the width of one digit holds only for a fixed-pitch font. At
    // margin 4, scrolled by 16, with digits 8 wide, column 10 starts at 4 - 16 + 80 = 68. A line
    // out of view gives a rectangle outside the viewport.
    QRect characterRect(int offset) const override {
        const int line = lineAt(offset);
        const int column = offset - offsetOf(line);
        const QFontMetrics metrics(view_->font());
        const int width = metrics.horizontalAdvance(QLatin1Char('0'));
        const QPoint topLeft(kMargin - view_->horizontalScrollBar()->value() + column * width,
                             (line - view_->firstVisibleLine()) * metrics.lineSpacing());
        return {view_->viewport()->mapToGlobal(topLeft), QSize(width, metrics.lineSpacing())};
    }

    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = view_->viewport()->mapFromGlobal(point);
        if (!view_->viewport()->rect().contains(local) || view_->lineCount() == 0) {
            return -1;
        }
        // A point below the last line counts as on it. The view's lineAt takes a pixel height,
        // while the lineAt of this class takes a text offset.
        const int line = std::min(view_->lineAt(local.y()), view_->lineCount() - 1);
        const QFontMetrics metrics(view_->font());
        const int column = (local.x() - kMargin + view_->horizontalScrollBar()->value()) /
                           metrics.horizontalAdvance(QLatin1Char('0'));
        // The column may equal the line's length, which is the place of its line end.
        return offsetOf(line) + std::clamp(column, 0, static_cast<int>(view_->line(line).size()));
    }

    void scrollToSubstring(int startIndex, int) override {
        const int line = lineAt(startIndex);
        if (line < view_->firstVisibleLine() ||
            line >= view_->firstVisibleLine() + view_->visibleLines()) {
            // The scroll bar limits the value to its range, so a line near the end comes into view
            // lower down instead of at the top.
            view_->verticalScrollBar()->setValue(line);
        }
    }

    // No formatting is reported, so the whole text is one run with empty attributes.
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

  private:
    int offsetOf(int line) const {
        const imaging::PictureCommands* picture = view_->picture();
        return picture != nullptr
                   ? static_cast<int>(std::min<int64_t>(picture->textOffset(line), INT_MAX))
                   : 0;
    }
    int lineAt(int offset) const {
        const imaging::PictureCommands* picture = view_->picture();
        if (picture == nullptr || view_->lineCount() == 0) {
            return 0;
        }
        return static_cast<int>(
            std::min<int64_t>(picture->lineAtOffset(std::max(offset, 0)), view_->lineCount() - 1));
    }

    CommandTextView* view_;
};

namespace {

// Qt asks the factory about objects of other classes too; null leaves them to the other factories.
QAccessibleInterface* command_text_accessible(const QString&, QObject* object) {
    auto* view = qobject_cast<CommandTextView*>(object);
    return view != nullptr ? new CommandTextAccessible(view) : nullptr;
}

}  // namespace

CommandTextView::CommandTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    // A static local is initialised once, so the factory is installed with the first view and not
    // again for later ones.
    static const bool accessible = (QAccessible::installFactory(command_text_accessible), true);
    (void)accessible;
    // The horizontal scroll range and the accessible character positions are computed from the
    // width of one digit, so the font must be fixed-pitch.
    setFont(fixed_pitch_font());
    setFocusPolicy(Qt::StrongFocus);
    // With both bars always shown, the viewport keeps its size when the text changes.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    updateScrollBars();
}

void CommandTextView::setPicture(std::shared_ptr<const imaging::PictureCommands> picture) {
    // The shared pointer keeps the raster commands alive for as long as lines may be made from
    // them. The line count must be set before updateScrollBars, which derives the vertical range
    // from it.
    picture_ = std::move(picture);
    lines_ = picture_ ? static_cast<int>(std::min<int64_t>(picture_->lineCount(), INT_MAX)) : 0;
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
    return all.isEmpty() ? QString() : all.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

int CommandTextView::firstVisibleLine() const {
    return verticalScrollBar()->value();
}

// The anchor stays where the selection began and the current line moves, so either can be the
// larger: anchor 7 and current 3 give 3 to 7.
std::pair<int, int> CommandTextView::selection() const {
    if (current_ < 0) {
        return {-1, -1};
    }
    return {std::min(anchor_, current_), std::max(anchor_, current_)};
}

void CommandTextView::copy() const {
    const auto [first, last] = selection();
    if (first < 0) {
        return;
    }
    QStringList copied;
    // The limit counts from the top of the selection, so a longer selection loses its last lines.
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

// Counts only lines that fit whole: 100 pixels at a spacing of 16 give 6. It is at least 1, so
// that Page Up and Page Down still move in a very low viewport.
int CommandTextView::visibleLines() const {
    return std::max(1, viewport()->height() / fontMetrics().lineSpacing());
}

// A height above the viewport counts as the first visible line. The result can lie past the last
// line, so callers must check or clamp it.
int CommandTextView::lineAt(int y) const {
    return firstVisibleLine() + std::max(0, y) / fontMetrics().lineSpacing();
}

void CommandTextView::updateScrollBars() {
    const int shown = visibleLines();
    // The largest value puts the last line at the bottom: 100 lines with 20 shown scroll from 0 to
    // 80.
    verticalScrollBar()->setRange(0, std::max(0, lines_ - shown));
    verticalScrollBar()->setPageStep(shown);
    verticalScrollBar()->setSingleStep(1);
    // Sized for the widest line there can be, since measuring the real lines would mean making
    // them all.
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
    // Reaches past the last whole line so that a partly visible one at the bottom is painted too.
    // A height of 100 at spacing 16 gives first + 7, whose row starts at 112, just out of view.
    const int last = std::min(lines_ - 1, first + viewport()->height() / spacing + 1);
    const auto [selectedFirst, selectedLast] = selection();
    const int x = kMargin - horizontalScrollBar()->value();
    for (int i = first; i <= last; ++i) {
        const QRect row(0, (i - first) * spacing, viewport()->width(), spacing);
        // Without a selection both ends are -1, so no line matches.
        const bool selected = i >= selectedFirst && i <= selectedLast;
        if (selected) {
            painter.fillRect(row, palette().color(QPalette::Highlight));
        }
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        // drawText places the baseline at the given height, hence the ascent below the top of the
        // row.
        painter.drawText(x, row.top() + fontMetrics().ascent(), line(i));
    }
}

void CommandTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The number of lines shown and the hidden width both follow from the viewport's size.
    updateScrollBars();
}

// Any line number may be passed; it is clamped to the text. Without extend the anchor follows,
// which leaves one line selected; with extend it stays, unless there was none yet.
void CommandTextView::moveCurrent(int line, bool extend) {
    if (lines_ == 0) {
        return;
    }
    current_ = std::clamp(line, 0, lines_ - 1);
    if (!extend || anchor_ < 0) {
        anchor_ = current_;
    }
    if (current_ < firstVisibleLine()) {
        verticalScrollBar()->setValue(current_);
    } else if (current_ >= firstVisibleLine() + visibleLines()) {
        verticalScrollBar()->setValue(current_ - visibleLines() + 1);
    }
    // Needed even when nothing scrolled, because the highlight has changed.
    viewport()->update();
    tellCursorMoved();
}

// A screen reader reads the line the cursor moved to.
void CommandTextView::tellCursorMoved() {
    // Working out offsets is pointless when no accessibility client listens.
    if (!QAccessible::isActive() || !picture_) {
        return;
    }
    const auto offset = [this](int line) {
        return static_cast<int>(std::min<int64_t>(picture_->textOffset(line), INT_MAX));
    };
    const auto [first, last] = selection();
    QAccessibleTextSelectionEvent selected(this, offset(first), offset(last + 1));
    QAccessible::updateAccessibility(&selected);
    QAccessibleTextCursorEvent cursor(this, offset(current_));
    QAccessible::updateAccessibility(&cursor);
}

void CommandTextView::mousePressEvent(QMouseEvent* event) {
    // A click in the empty space below the last line changes nothing. A drag has no such check:
    // moveCurrent clamps it to the last line, and scrolls when the pointer is below the viewport.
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
        // Set directly instead of through moveCurrent, so the view does not jump to the last line.
        anchor_ = 0;
        current_ = lines_ - 1;
        viewport()->update();
        tellCursorMoved();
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
