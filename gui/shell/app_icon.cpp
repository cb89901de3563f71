#include "shell/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace k40::gui {
namespace {

// Drawn on a 64-unit square, scaled to each size.
QPixmap draw_icon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);

    // The receipt coming out of the printer, with printed lines.
    painter.setPen(QPen(QColor(90, 90, 90), 1.5));
    painter.setBrush(Qt::white);
    QPainterPath paper;
    paper.moveTo(18, 30);
    paper.lineTo(18, 4);
    for (int x = 18; x < 46; x += 4) {
        paper.lineTo(x + 2, 7);
        paper.lineTo(x + 4, 4);
    }
    paper.lineTo(46, 30);
    painter.drawPath(paper);
    painter.setPen(QPen(QColor(60, 60, 60), 2));
    for (int y = 13; y <= 25; y += 6) {
        painter.drawLine(QPointF(23, y), QPointF(y == 25 ? 33 : 41, y));
    }

    // The printer body.
    painter.setPen(QPen(QColor(20, 40, 70), 2));
    painter.setBrush(QColor(40, 90, 150));
    painter.drawRoundedRect(QRectF(6, 26, 52, 30), 7, 7);
    painter.setBrush(QColor(20, 40, 70));
    painter.drawRect(QRectF(15, 27, 34, 4));

    // The card in the reader slot, with its magnetic stripe.
    painter.setPen(QPen(QColor(120, 80, 0), 1.5));
    painter.setBrush(QColor(250, 190, 40));
    painter.drawRoundedRect(QRectF(30, 40, 30, 20), 3, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 30, 20));
    painter.drawRect(QRectF(30.5, 44, 29, 5));
    return pixmap;
}

}  // namespace

QIcon app_icon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(draw_icon(size));
    }
    return icon;
}

}  // namespace k40::gui
