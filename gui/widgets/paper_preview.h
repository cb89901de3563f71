// The paper as the printer prints it: the dots of rendered raster commands on the 384-dot line,
// black on white, at a whole-number zoom (each dot a square of zoom x zoom pixels). Rows are
// drawn as they come into view, from a source that makes them on demand, so that a tall picture
// takes no memory here. Without rows it shows a note, wrapped to the width its parent (the
// scroll area's viewport) shows.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <span>

#include "imaging/paper_render.h"

namespace k40::gui {

class PaperPreview : public QWidget {
    Q_OBJECT
  public:
    /// Fills row y (0 is the top) of the paper, 1 for a black dot; called on the window's thread.
    using RowSource = std::function<void(int32_t y, std::span<uint8_t, imaging::kPaperLineDots>)>;

    explicit PaperPreview(QWidget* parent = nullptr);

    /// Shows @p height rows made by @p source; no rows shows @p note instead.
    void setRows(int32_t height, RowSource source, const QString& note = QString());
    void setZoom(int zoom);

    int zoom() const { return zoom_; }
    /// Rows of the paper.
    int32_t rows() const { return height_; }
    /// Rows that fit in the widget at this zoom (the first ones; all but for a very tall paper).
    int32_t shownRows() const;
    /// The dots of rows @p first to first + count - 1: 384 wide, black 0 and white 255.
    QImage dots(int32_t first, int32_t count) const;
    /// Every row's dots (for small papers: it makes the whole picture).
    QImage dots() const { return dots(0, height_); }
    const QString& note() const { return note_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void changed();
    int noteWidth() const;

    RowSource source_;
    int32_t height_ = 0;
    int paperWidth_ = static_cast<int>(imaging::kPaperLineDots);
    QString note_;
    int zoom_ = 1;
};

}  // namespace k40::gui
