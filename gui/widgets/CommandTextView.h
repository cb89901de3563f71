// The command text of a picture, drawn line by line as lines come into view: each line is made
// from the picture's raster commands when it is painted, so that however tall the picture, the
// text is never held whole (a 200 MB picture's text would be some 3 GB) and nothing is laid out
// ahead. Lines can be selected (click, Shift+click, arrows, Ctrl+A) and copied (Ctrl+C, at most
// kMaxCopiedLines lines).
#pragma once

#include <QAbstractScrollArea>

#include <memory>

#include "imaging/imageK40.h"

namespace k40::gui {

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

    std::shared_ptr<const imaging::PictureCommands> picture_;
    int lines_ = 0;
    int anchor_ = -1;
    int current_ = -1;
};

}  // namespace k40::gui
