#include "station/tile_grid.h"

#include <QGridLayout>
#include <QResizeEvent>

#include <algorithm>

namespace k40::gui {

TileGrid::TileGrid(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
    grid_->setAlignment(Qt::AlignTop);
    grid_->setSizeConstraint(QLayout::SetNoConstraint);
}

QSize TileGrid::minimumSizeHint() const {
    const QMargins margins = grid_->contentsMargins();
    return {margins.left() + margins.right() + cellWidth(), grid_->totalMinimumSize().height()};
}

void TileGrid::setTiles(std::vector<QWidget*> tiles) {
    for (QWidget* tile : tiles_) {
        delete tile;
    }
    tiles_ = std::move(tiles);
    const int cell = cellWidth();
    for (QWidget* tile : tiles_) {
        tile->setMinimumWidth(cell);  // a column never narrower than its tiles want
    }
    place(columnsFor(width()));
}

// Every tile wants the width of its font's widest line: the first one's stands for all.
int TileGrid::cellWidth() const {
    return tiles_.empty() ? 0 : tiles_.front()->sizeHint().width();
}

int TileGrid::widthFor(int columns, const QWidget& tile) const {
    const QMargins margins = grid_->contentsMargins();
    return margins.left() + margins.right() + columns * tile.sizeHint().width() +
           (columns - 1) * grid_->horizontalSpacing();
}

int TileGrid::heightFor(int rows, const QWidget& tile) const {
    const QMargins margins = grid_->contentsMargins();
    // Wrapped lines make a tile's height depend on its width: taken at its own width.
    const QSize hint = tile.sizeHint();
    const int height = tile.hasHeightForWidth() ? tile.heightForWidth(hint.width()) : hint.height();
    return margins.top() + margins.bottom() + rows * height + (rows - 1) * grid_->verticalSpacing();
}

int TileGrid::columnsFor(int width) const {
    if (tiles_.empty()) {
        return 1;
    }
    const QMargins margins = grid_->contentsMargins();
    const int spacing = grid_->horizontalSpacing();
    const int room = width - margins.left() - margins.right() + spacing;
    const int columns = room / std::max(1, cellWidth() + spacing);
    return std::clamp(columns, 1, static_cast<int>(tiles_.size()));
}

// Re-placing the tiles only when the count of columns changes keeps resizing cheap.
void TileGrid::place(int columns) {
    columns_ = columns;
    for (QWidget* tile : tiles_) {
        grid_->removeWidget(tile);
    }
    for (int column = 0; column < grid_->columnCount(); ++column) {
        grid_->setColumnStretch(column, 0);
    }
    for (size_t i = 0; i < tiles_.size(); ++i) {
        const int index = static_cast<int>(i);
        grid_->addWidget(tiles_[i], index / columns, index % columns);
        tiles_[i]->show();
    }
    for (int column = 0; column < columns; ++column) {
        grid_->setColumnStretch(column, 1);
    }
    updateGeometry();
}

void TileGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int columns = columnsFor(event->size().width());
    if (columns != columns_) {
        place(columns);
    }
}

}  // namespace k40::gui
