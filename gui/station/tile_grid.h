// The station window's tiles in as many columns as the width takes whole: a column is as wide as
// the widest tile's size hint, so no tile is ever cut off (also with a system's larger fonts), and
// the rows scroll (the grid lives in a QScrollArea that resizes it).
#pragma once

#include <QWidget>

#include <vector>

class QGridLayout;

namespace k40::gui {

class TileGrid : public QWidget {
    Q_OBJECT
  public:
    explicit TileGrid(QWidget* parent = nullptr);

    /// Shows @p tiles in their order (the grid takes them; made with the grid as their parent
    /// they need no new parent); the earlier ones are deleted. Tiles alike: all as wide as the
    /// first wants.
    void setTiles(std::vector<QWidget*> tiles);
    int columns() const { return columns_; }
    /// The tiles in their order.
    const std::vector<QWidget*>& tiles() const { return tiles_; }
    /// The width that @p columns whole columns of tiles like @p tile take, margins included.
    int widthFor(int columns, const QWidget& tile) const;
    /// The height that @p rows rows of tiles like @p tile take, margins included.
    int heightFor(int rows, const QWidget& tile) const;
    /// One column wide: the scroll area may make the grid as narrow as that, and the grid then
    /// takes fewer columns.
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    int cellWidth() const;
    /// Columns that fit @p width whole, at least one, at most one per tile.
    int columnsFor(int width) const;
    void place(int columns);

    QGridLayout* grid_;
    std::vector<QWidget*> tiles_;
    int columns_ = 0;
};

}  // namespace k40::gui
