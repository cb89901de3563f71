#include "widgets/CommandTextView.h"

#include <QStringList>

#include "shell/fonts.h"

namespace k40::gui {
namespace {

// The widest line: 48 bytes of a dot row as "%02X " items.
constexpr int kWidestLine = 48 * 3;

}  // namespace

void CommandTextModel::setPicture(std::shared_ptr<const imaging::PictureCommands> picture) {
    beginResetModel();
    picture_ = std::move(picture);
    endResetModel();
}

void CommandTextModel::setLineSize(QSize size) {
    lineSize_ = size;
}

int CommandTextModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !picture_) {
        return 0;
    }
    return static_cast<int>(std::min<int64_t>(picture_->lineCount(), INT_MAX));
}

QVariant CommandTextModel::data(const QModelIndex& index, int role) const {
    if (!picture_ || !index.isValid()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        const std::string line = picture_->line(index.row());
        return QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size()));
    }
    if (role == Qt::SizeHintRole && lineSize_.isValid()) {
        return lineSize_;
    }
    return {};
}

CommandTextView::CommandTextView(QWidget* parent) : QListView(parent) {
    setFont(fixed_pitch_font());
    const QFontMetrics metrics(font());
    model_.setLineSize(QSize(metrics.horizontalAdvance(QString(kWidestLine + 2, QLatin1Char('0'))),
                             metrics.lineSpacing()));
    setModel(&model_);
    setUniformItemSizes(true);  // a tall text is laid out without asking every line its size
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void CommandTextView::setPicture(std::shared_ptr<const imaging::PictureCommands> picture) {
    model_.setPicture(std::move(picture));
}

int CommandTextView::lineCount() const {
    return model_.rowCount();
}

QString CommandTextView::line(int index) const {
    return model_.data(model_.index(index), Qt::DisplayRole).toString();
}

QString CommandTextView::toPlainText() const {
    QStringList lines;
    for (int i = 0; i < lineCount(); ++i) {
        lines << line(i);
    }
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace k40::gui
