// The IMG_CMD page: a BMP picture as raster commands, with double size and a left margin; the
// commands as hexadecimal text, beside them a preview of the dots as the printer prints them, and
// Print on a worker while the window waits.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>

#include "img_cmd_job.h"
#include "shell/page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QLabel;
class QPushButton;
class QSplitter;

namespace k40::gui {

class CommandTextView;
class PaperPreview;
class PortStatus;

inline constexpr const char* kMarginNotNumber = "Please enter a positive integer.";
inline constexpr const char* kPortNotOpen = "The communication port is not open!";
inline constexpr const char* kImageTitle = "Image";

class ImgCmdPage : public K40Page {
    Q_OBJECT
  public:
    explicit ImgCmdPage(PageServices& services, QWidget* parent = nullptr);

    void onSetActive() override;

    /// The margin in force: the last one the field gave.
    int32_t margin() const { return margin_; }

    CommandTextView* commandText() const { return commandText_; }
    QLineEdit* fileNameEdit() const { return fileName_; }
    QPushButton* browseButton() const { return browse_; }
    QCheckBox* doubleSizeBox() const { return doubleSize_; }
    QLineEdit* marginEdit() const { return marginEdit_; }
    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* printButton() const { return print_; }
    PaperPreview* preview() const { return preview_; }
    QComboBox* zoomBox() const { return zoom_; }
    PortStatus* portStatus() const { return portStatus_; }
    /// The line that says how long a print may still wait for the printer.
    QLabel* waitLine() const { return waitLine_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* buildPreview();
    QWidget* buildSettings();
    void pullValues();
    void pushValues();
    void fillCommandText();
    void onBrowse();
    void onRefresh();
    void onPrint();
    std::shared_ptr<const imaging::PictureCommands> pictureToPrint(const QByteArray& name,
                                                                   bool doubleSize, int32_t margin);
    bool printable(imaging::PicturePrint& print);
    imaging::PicturePrintEnd sendPicture(imaging::PicturePrint& print,
                                         const imaging::PictureCommands& picture);

    CommandTextView* commandText_;
    QLineEdit* fileName_;
    QPushButton* browse_;
    QCheckBox* doubleSize_;
    QLineEdit* marginEdit_;
    QPushButton* refresh_;
    QPushButton* print_;
    PaperPreview* preview_;
    QComboBox* zoom_;
    QSplitter* split_;
    PortStatus* portStatus_;
    QLabel* waitLine_;
    std::shared_ptr<const imaging::PictureCommands> picture_;  ///< the one shown
    int32_t margin_ = 0;
    bool splitSet_ = false;
};

}  // namespace k40::gui
