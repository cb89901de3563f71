/*
 * Keeps a table of numbers and paths whose rows are added by the page, and reports dropped files
 * without adding them itself. Every drag step filters the dragged URLs down to local files, and
 * only a drag that has some is accepted; the drop then emits their paths in one signal. Row
 * numbers passed to the delete method must be ascending, which is the order selectedRowIndices
 * returns.
 */
#include "widgets/file_list.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QStyle>
#include <QUrl>

#include <algorithm>

namespace k40::gui {
namespace {

// URLs that are not local files are left out, so a mixed drag yields just its local paths, in
// their order. Missing data gives an empty list.
QStringList local_files(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // Leaving out the editable flag keeps the cell read-only, whatever the table's edit triggers
    // are.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

}  // namespace

FileList::FileList(QWidget* parent) : QTableWidget(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    verticalHeader()->hide();
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Rows cannot be dragged out or moved within the list; it only receives drops.
    setDragDropMode(QAbstractItemView::DropOnly);
}

void FileList::add_two_columns(const QString& first, int firstWidth, const QString& second,
                               int secondWidth) {
    setColumnCount(2);
    setHorizontalHeaderLabels({first, second});
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    setColumnWidth(0, std::max(firstWidth, boldHeaderWidth(first)));
    setColumnWidth(1, std::max(secondWidth, boldHeaderWidth(second)));
    // The second column takes whatever width is left over, so the path has as much room as the
    // list allows.
    horizontalHeader()->setStretchLastSection(true);
}

// The header of a column with a selected cell is drawn bold; its caption must fit then too.
int FileList::boldHeaderWidth(const QString& caption) const {
    QFont bold = horizontalHeader()->font();
    bold.setBold(true);
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader());
    // The room beside the caption is four header margins and 8 pixels: with a style margin of 4
    // that is 24 pixels.
    return QFontMetrics(bold).horizontalAdvance(caption) + 4 * margin + 8;
}

void FileList::add_numbered_row(uint16_t number, const QString& text, int position) {
    // Clamping keeps the row valid for insertRow: position 7 in a list of 3 rows inserts at row 3,
    // and a negative one at the top.
    const int row = position == APPEND_ROW ? rowCount() : std::clamp(position, 0, rowCount());
    insertRow(row);
    setItem(row, 0, cell(QString::number(number)));
    setItem(row, 1, cell(text));
}

std::vector<int> FileList::selectedRowIndices() const {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // The selection model promises no order for its rows, and deleteRowsAndRenumber needs them
    // ascending.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void FileList::deleteRowsAndRenumber(const std::vector<int>& rows) {
    // Goes from the last row to the first, because removing a row moves those below it up. For
    // rows 1 and 3, removing 1 first would make row 3 the one that used to be 4.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        removeRow(*it);
    }
    for (int row = 0; row < rowCount(); ++row) {
        // Relies on each row having a cell in column 0, as add_numbered_row gives it. The numbers
        // it was added with are lost here.
        item(row, 0)->setText(QString::number(row));
    }
}

QStringList FileList::fileTexts() const {
    QStringList texts;
    for (int row = 0; row < rowCount(); ++row) {
        texts << item(row, 1)->text();
    }
    return texts;
}

void FileList::keyPressEvent(QKeyEvent* event) {
    // Shift+Tab arrives as Key_Backtab, so both keys are checked.
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && (event->modifiers() & Qt::ControlModifier)) {
        event->ignore();  // on to the parents: the tab widget switches pages
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void FileList::dragEnterEvent(QDragEnterEvent* event) {
    if (!local_files(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void FileList::dragMoveEvent(QDragMoveEvent* event) {
    if (!local_files(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

// The table's own drop handling is not called, so nothing is inserted into the cells here.
void FileList::dropEvent(QDropEvent* event) {
    const QStringList paths = local_files(event->mimeData());
    if (paths.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    emit filesDropped(paths);
}

}  // namespace k40::gui
