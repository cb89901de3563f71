// The command text of a picture, drawn line by line as lines come into view: each line is made
// from the picture's raster commands when it is painted, so that however tall the picture, the
// text is never held whole (a 200 MB picture's text would be some 3 GB) and nothing is laid out
// ahead. Lines can be selected (click, Shift+click, arrows, Ctrl+A) and copied (Ctrl+C, at most
// kMaxCopiedLines lines). Screen readers and UI automation get the text through Qt's accessible
// text interface, each line made when it is asked for; the cursor is the start of the current
// line, so a screen reader reads the line under it.
#pragma once

#include <QAbstractScrollArea>

#include <memory>

#include "imaging/raster_commands.h"

namespace k40::gui {

class CommandTextAccessible;

class CommandTextView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    /// Most lines one copy takes (about 15 MB of text).
    static constexpr int kMaxCopiedLines = 100000;

    explicit CommandTextView(QWidget* parent = nullptr);

    /// Shows the text of @p picture (null: no text).
    void setPicture(std::shared_ptr<const imaging::PictureCommands> picture);
    /// Lines of the text.
    int lineCount() const;
    /// Line @p index as shown.
    QString line(int index) const;
    /// Every line, joined by line feeds (for small pictures: it makes the whole text).
    QString toPlainText() const;
    /// The first line in view.
    int firstVisibleLine() const;
    /// The selected lines, from first to last (-1, -1 when none).
    std::pair<int, int> selection() const;
    /// Copies the selected lines (at most kMaxCopiedLines) to the clipboard.
    void copy() const;
    void scrollToBottom();
    /// The current line (the cursor's), or -1.
    int currentLine() const { return current_; }
    /// Makes @p line current (and the only one selected), scrolled into view.
    void setCurrentLine(int line) { moveCurrent(line, false); }
    /// The picture shown, or null.
    const imaging::PictureCommands* picture() const { return picture_.get(); }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    int visibleLines() const;
    int lineAt(int y) const;
    void moveCurrent(int line, bool extend);
    void updateScrollBars();
    void tellCursorMoved();

    friend class CommandTextAccessible;

    std::shared_ptr<const imaging::PictureCommands> picture_;
    int lines_ = 0;
    int anchor_ = -1;
    int current_ = -1;
};

}  // namespace k40::gui
