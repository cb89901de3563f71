/*
 * Shows a paper picture whose rows are asked from a callback as they are painted, or a centred
 * note when there are no rows. setRows and setZoom store their values and pass through changed(),
 * which renews the accessible description, the size and the picture. The size comes from sizeHint,
 * and paintEvent turns the exposed pixels back into row numbers for dots() with the same border
 * and zoom. A height_ above 0 goes with a callable source_, so the other methods tell the two
 * modes apart by height_ alone.
 */
#include "widgets/paper_preview.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <array>

namespace k40::gui {
namespace {

constexpr int kBorder = 6;  // grey around the paper
// The tallest a widget may be.
constexpr int kTallestWidget = 16777215;

}  // namespace

PaperPreview::PaperPreview(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Preview"));
    setRows(0, {});
}

void PaperPreview::setRows(int32_t height, RowSource source, const QString& note) {
    // A source that holds no function counts as no rows, so nothing later has to test source_
    // before calling it.
    source_ = height > 0 ? std::move(source) : RowSource();
    height_ = source_ ? height : 0;
    note_ = note;
    changed();
}

void PaperPreview::setZoom(int zoom) {
    zoom_ = std::max(1, zoom);
    changed();
}

int32_t PaperPreview::shownRows() const {
    // At zoom 4 this allows (16777215 - 12) / 4 = 4194300 rows; setZoom keeps the divisor at 1 or
    // more.
    return std::min<int32_t>(height_, (kTallestWidget - 2 * kBorder) / zoom_);
}

// The note fits the part of the preview in view: its parent's width (a scroll area's viewport),
// followed as that changes.
int PaperPreview::noteWidth() const {
    const int paper = paperWidth_ * zoom_ + 2 * kBorder;
    return parentWidget() != nullptr ? std::min(paper, parentWidget()->width()) : paper;
}

bool PaperPreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && height_ == 0) {
        resize(sizeHint());
    }
    return QWidget::eventFilter(watched, event);
}

void PaperPreview::changed() {
    if (parentWidget() != nullptr) {
        parentWidget()->removeEventFilter(this);
        // Repeated at each change, so that a parent given after construction is watched too.
        parentWidget()->installEventFilter(this);
    }
    const int32_t shown = shownRows();
    QString description =
        height_ > 0 ? QStringLiteral("%1 by %2 dots").arg(paperWidth_).arg(height_) : note_;
    if (shown < height_) {
        description += QStringLiteral(", the first %1 rows shown").arg(shown);
    }
    setAccessibleDescription(description);
    updateGeometry();
    resize(sizeHint());
    update();
}

QImage PaperPreview::dots(int32_t first, int32_t count) const {
    first = std::clamp<int32_t>(first, 0, height_);
    // Without rows both clamps end at 0, so the empty source_ is not called.
    count = std::clamp<int32_t>(count, 0, height_ - first);
    QImage image(paperWidth_, count, QImage::Format_Grayscale8);
    std::array<uint8_t, imaging::kPaperLineDots> line{};
    for (int32_t y = 0; y < count; ++y) {
        // The line buffer is reused from row to row: a source must write each dot, or the one of
        // the row before stays.
        source_(first + y, line);
        uchar* out = image.scanLine(y);
        for (int x = 0; x < paperWidth_; ++x) {
            out[x] = line[static_cast<size_t>(x)] != 0 ? 0 : 255;
        }
    }
    return image;
}

QSize PaperPreview::sizeHint() const {
    // At least 64 pixels of paper: 10 rows at zoom 2 need only 20, and the widget becomes 64 + 12
    // = 76 tall.
    const int height = std::max(shownRows() * zoom_, 64);
    if (height_ == 0) {
        const QRect text = fontMetrics().boundingRect(QRect(0, 0, noteWidth() - 2 * kBorder, 1000),
                                                      Qt::AlignCenter | Qt::TextWordWrap, note_);
        return {noteWidth(), std::max(height, text.height()) + 2 * kBorder};
    }
    return {paperWidth_ * zoom_ + 2 * kBorder, height + 2 * kBorder};
}

// Only the rows in the part to be painted are made.
void PaperPreview::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Mid));
    const int paperWidth = height_ == 0 ? width() - 2 * kBorder : paperWidth_ * zoom_;
    const QRect paper(kBorder, kBorder, paperWidth, height() - 2 * kBorder);
    painter.fillRect(paper.intersected(event->rect()), Qt::white);
    if (height_ == 0) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(paper, Qt::AlignCenter | Qt::TextWordWrap, note_);
        return;
    }
    const QRect exposed = event->rect().intersected(paper);
    if (exposed.isEmpty()) {
        return;
    }
    // At zoom 3, exposed pixels 20 to 40 give rows 14 / 3 = 4 to 34 / 3 = 11, drawn whole from
    // pixel 6 + 4 * 3 = 18; the clip cuts off what was not exposed.
    const int32_t first = (exposed.top() - kBorder) / zoom_;
    const int32_t last = std::min(shownRows() - 1, (exposed.bottom() - kBorder) / zoom_);
    // True when only the blank paper below a short picture is exposed.
    if (last < first) {
        return;
    }
    // Without smoothing each dot stays a sharp square when enlarged.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(
        QRect(kBorder, kBorder + first * zoom_, paperWidth_ * zoom_, (last - first + 1) * zoom_),
        dots(first, last - first + 1));
}

}  // namespace k40::gui
