// The command text of a picture, shown line by line as the view asks for lines: each line is made
// from the picture's raster commands when it is drawn, so that however tall the picture, the text
// is never held whole (a 200 MB picture's text would be some 3 GB).
#pragma once

#include <QAbstractListModel>
#include <QListView>

#include <memory>

#include "imaging/imageK40.h"

namespace k40::gui {

class CommandTextModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;

    /// Shows the text of @p picture (null: no text).
    void setPicture(std::shared_ptr<const imaging::PictureCommands> picture);
    /// The size every line takes (the widest line, in the view's font).
    void setLineSize(QSize size);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    std::shared_ptr<const imaging::PictureCommands> picture_;
    QSize lineSize_;
};

class CommandTextView : public QListView {
    Q_OBJECT
  public:
    explicit CommandTextView(QWidget* parent = nullptr);

    void setPicture(std::shared_ptr<const imaging::PictureCommands> picture);
    /// Lines shown.
    int lineCount() const;
    /// Line @p index as shown.
    QString line(int index) const;
    /// Every line, joined by line feeds (for small pictures: it makes the whole text).
    QString toPlainText() const;

  private:
    CommandTextModel model_;
};

}  // namespace k40::gui
