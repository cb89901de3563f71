// The two-column file list of the Firmware Loader and IMG_RES pages: a number and a file path
// per row, whole rows selected, several at once, never edited in place. Files dropped from a
// file manager are offered to the page. Ctrl+Tab switches pages here as everywhere else.
#pragma once

#include <QStringList>
#include <QTableWidget>

#include <cstdint>
#include <vector>

namespace k40::gui {

/// A row position that stands for "after the last row".
inline constexpr int APPEND_ROW = 10000;

class FileList : public QTableWidget {
    Q_OBJECT
  public:
    explicit FileList(QWidget* parent = nullptr);

    /// Sets the two columns, both headers centred; widths in pixels, at least what each caption
    /// needs in bold (the header of a selected row's column is drawn bold).
    void add_two_columns(const QString& first, int firstWidth, const QString& second,
                         int secondWidth);
    /// Inserts a row at @p position (APPEND_ROW: after the last) showing @p number and @p text.
    void add_numbered_row(uint16_t number, const QString& text, int position);

    /// The selected rows, in list order.
    std::vector<int> selectedRowIndices() const;
    /// Deletes @p rows (in list order) and numbers the rows left 0, 1, 2, ...
    void deleteRowsAndRenumber(const std::vector<int>& rows);
    /// The texts of column 1, in list order.
    QStringList fileTexts() const;

  signals:
    /// Local files were dropped onto the list, in the order given.
    void filesDropped(const QStringList& paths);

  protected:
    /// Ctrl+Tab and Ctrl+Shift+Tab go on to the tab strip (they switch pages), as from any other
    /// control; the table would take them to move between its cells.
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    int boldHeaderWidth(const QString& caption) const;
};

}  // namespace k40::gui
