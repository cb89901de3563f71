// The paper as the printer prints it: the dots of rendered raster commands on the 384-dot line,
// black on white, at a whole-number zoom (each dot a square of zoom x zoom pixels).
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include "imaging/paper_render.h"

namespace k40::gui {

class PaperPreview : public QWidget {
    Q_OBJECT
  public:
    explicit PaperPreview(QWidget* parent = nullptr);

    /// Shows @p paper; an empty paper shows @p note instead.
    void setPaper(const imaging::PaperPicture& paper, const QString& note = QString());
    void setZoom(int zoom);

    int zoom() const { return zoom_; }
    /// The dots shown: 384 wide, one pixel a dot, black 0 and white 255.
    const QImage& dots() const { return dots_; }
    const QString& note() const { return note_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage dots_;
    int paperWidth_ = 384;
    QString note_;
    int zoom_ = 1;
};

}  // namespace k40::gui
