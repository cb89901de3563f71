/*
 * Turns a rendered paper into an 8-bit grey image once, in setPaper, and keeps it; each paint only
 * scales that image. setPaper and setZoom both change what sizeHint is computed from, so both
 * resize the widget to the new hint and ask for a repaint. An empty paper leaves a null image,
 * which paintEvent takes as the sign to draw the note.
 */
#include "widgets/PaperPreview.h"

#include <QPainter>

namespace k40::gui {
namespace {

constexpr int kBorder = 6;  // grey around the paper

QImage dots_image(const imaging::PaperPicture& paper) {
    QImage image(paper.width, paper.height, QImage::Format_Grayscale8);
    // Filled through scanLine row by row because QImage pads each row to a multiple of four bytes.
    for (int32_t y = 0; y < paper.height; ++y) {
        uchar* line = image.scanLine(y);
        for (int32_t x = 0; x < paper.width; ++x) {
            line[x] = paper.black(x, y) ? 0 : 255;
        }
    }
    return image;
}

}  // namespace

PaperPreview::PaperPreview(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Preview"));
    setPaper(imaging::PaperPicture{});
}

void PaperPreview::setPaper(const imaging::PaperPicture& paper, const QString& note) {
    dots_ = paper.height > 0 ? dots_image(paper) : QImage();
    paperWidth_ = paper.width;
    note_ = note;
    setAccessibleDescription(
        paper.height > 0 ? QStringLiteral("%1 by %2 dots").arg(paper.width).arg(paper.height)
                         : note);
    updateGeometry();
    resize(sizeHint());
    update();
}

void PaperPreview::setZoom(int zoom) {
    zoom_ = std::max(1, zoom);
    updateGeometry();
    resize(sizeHint());
    update();
}

QSize PaperPreview::sizeHint() const {
    // At least 64 pixels high, so an empty paper has room for its note. A paper of 384 by 100 dots
    // at zoom 2 gives 780 by 212 with the border.
    const int height = std::max(dots_.height() * zoom_, 64);
    return {paperWidth_ * zoom_ + 2 * kBorder, height + 2 * kBorder};
}

void PaperPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    const QRect paper(kBorder, kBorder, paperWidth_ * zoom_, height() - 2 * kBorder);
    painter.fillRect(paper, Qt::white);
    if (dots_.isNull()) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(paper, Qt::AlignCenter | Qt::TextWordWrap, note_);
        return;
    }
    // Without smoothing each dot stays a sharp square.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(kBorder, kBorder, dots_.width() * zoom_, dots_.height() * zoom_),
                      dots_);
}

}  // namespace k40::gui
