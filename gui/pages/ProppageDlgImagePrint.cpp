#include "pages/ProppageDlgImagePrint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include <memory>

#include "imaging/imageK40.h"
#include "imaging/image_page_rules.h"
#include "imaging/paper_render.h"
#include "serial/com_port.h"
#include "shell/exchange.h"
#include "shell/user_dialogs.h"
#include "shell/widgets.h"
#include "widgets/CommandTextView.h"
#include "widgets/PaperPreview.h"

namespace k40::gui {
namespace {

constexpr const char* kBrowseFilter = "BMP Files (*.bmp)|*.bmp||";
constexpr const char* kMarginCaption =
    "Left Margin(Unit:Pixel)\n0-383(Original Size)\n0-191(Double Size)";
constexpr int kZooms[] = {1, 2, 3, 4};

}  // namespace

CProppageDlgImagePrint::CProppageDlgImagePrint(PageServices& services, QWidget* parent)
    : K40Page(QStringLiteral("IMG_CMD"), services, parent),
      commandText_(new CommandTextView),
      fileName_(new QLineEdit),
      browse_(new QPushButton(QStringLiteral("Browse file..."))),
      doubleSize_(new QCheckBox(QStringLiteral("Double Size"))),
      marginEdit_(new QLineEdit(QStringLiteral("0"))),
      refresh_(new QPushButton(QStringLiteral("Refresh Command"))),
      print_(new QPushButton(QStringLiteral("Print"))),
      preview_(new PaperPreview),
      zoom_(new QComboBox) {
    name_control(commandText_, QStringLiteral("Command text"));

    // The preview starts wide enough for the whole line at 1:1; the splitter gives the text more.
    auto* top = new QSplitter(Qt::Horizontal);
    top->addWidget(commandText_);
    top->addWidget(buildPreview());
    top->setStretchFactor(0, 1);
    top->setStretchFactor(1, 0);
    top->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(top, 1);
    layout->addWidget(buildSettings());

    connect(browse_, &QPushButton::clicked, this, &CProppageDlgImagePrint::onBrowse);
    connect(doubleSize_, &QCheckBox::clicked, this, &CProppageDlgImagePrint::onRefresh);
    connect(refresh_, &QPushButton::clicked, this, &CProppageDlgImagePrint::onRefresh);
    connect(print_, &QPushButton::clicked, this, &CProppageDlgImagePrint::onPrint);
    connect(zoom_, &QComboBox::currentIndexChanged, this,
            [this](int index) { preview_->setZoom(index >= 0 ? kZooms[index] : 1); });
}

QWidget* CProppageDlgImagePrint::buildPreview() {
    auto* group = new QGroupBox(QStringLiteral("Preview (as printed, 384 dots a line)"));
    auto* area = new QScrollArea;
    area->setWidget(preview_);
    area->setWidgetResizable(false);
    area->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    area->setMinimumWidth(160);
    group->setMinimumWidth(180);
    area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    name_control(area, QStringLiteral("Preview"));
    for (int zoom : kZooms) {
        zoom_->addItem(QStringLiteral("%1:1").arg(zoom));
    }
    auto* zoomRow = new QHBoxLayout;
    zoomRow->addWidget(buddy_label(QStringLiteral("Zoom:"), zoom_));
    zoomRow->addWidget(zoom_);
    zoomRow->addStretch(1);
    auto* column = new QVBoxLayout(group);
    column->addWidget(area, 1);
    column->addLayout(zoomRow);
    return group;
}

QWidget* CProppageDlgImagePrint::buildSettings() {
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(buddy_label(QStringLiteral("File Name:"), fileName_), 0, 0);
    grid->addWidget(fileName_, 0, 1, 1, 4);
    grid->addWidget(browse_, 0, 5);
    marginEdit_->setMaximumWidth(marginEdit_->fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                                 12);
    grid->addWidget(doubleSize_, 1, 1, Qt::AlignTop);
    grid->addWidget(buddy_label(QString::fromUtf8(kMarginCaption), marginEdit_), 1, 2);
    grid->addWidget(marginEdit_, 1, 3, Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(refresh_);
    buttons->addWidget(print_);
    grid->addLayout(buttons, 1, 4, 1, 2, Qt::AlignBottom);
    grid->setColumnStretch(4, 1);
    return box;
}

void CProppageDlgImagePrint::onSetActive() {
    print_->setEnabled(portReady());
}

// The margin field reads as an unsigned number from the start of its text; a field that does not
// start with one keeps the previous margin, and the action goes on with it.
void CProppageDlgImagePrint::pullValues() {
    int32_t margin = 0;
    if (imaging::parse_margin_field(marginEdit_->text().toStdString(), margin)) {
        margin_ = margin;
        return;
    }
    dialogs().message(this, QString(), QString::fromUtf8(kMarginNotNumber), BoxIcon::Warning);
    marginEdit_->setFocus();
}

// The margin shows as the signed value the printer uses ("-5", not its unsigned wrap).
void CProppageDlgImagePrint::pushValues() {
    marginEdit_->setText(QString::number(margin_));
}

// The picture is loaded and checked on a worker, with progress and Stop; its text and preview are
// then made line by line as they are shown. The previous picture is let go first, so that two are
// never held at once.
void CProppageDlgImagePrint::fillCommandText() {
    commandText_->setPicture(nullptr);
    preview_->setRows(0, {}, QStringLiteral("Reading the picture..."));
    auto picture = std::make_shared<imaging::PictureCommands>();
    const QByteArray name = fileName_->text().toLocal8Bit();
    const bool doubleSize = doubleSize_->isChecked();
    const int32_t margin = margin_;
    const int32_t result = run_with_progress(
        this, QStringLiteral("Reading the picture..."), [&](const ProgressReport& progress) {
            return picture->build(name.constData(), doubleSize, margin, progress);
        });
    if (result == imaging::kLoadStopped) {
        preview_->setRows(0, {}, QStringLiteral("Stopped: no picture read."));
        return;
    }
    if (picture->loadResult() == imaging::kPictureTooLarge) {
        dialogs().message(this, QString::fromUtf8(kImageTitle),
                          QString::fromStdString(
                              imaging::picture_too_large_message(fileName_->text().toStdString())),
                          BoxIcon::Warning);
    }
    commandText_->setPicture(picture);
    // The preview shows what Print sends for the same settings: also for a negative margin,
    // which the command text refuses but Print shifts to the left.
    const QString note = picture->paperResult() == imaging::kMarginNotValid
                             ? QStringLiteral("The margin leaves nothing of the picture to print.")
                             : QStringLiteral("No picture to show.");
    preview_->setRows(
        picture->paperHeight(),
        [picture](int32_t y, std::span<uint8_t, imaging::kPaperLineDots> line) {
            picture->paperRow(y, line);
        },
        note);
}

void CProppageDlgImagePrint::onBrowse() {
    pullValues();
    const QStringList files =
        dialogs().openFiles(this, QString::fromUtf8(kBrowseFilter), QStringLiteral("app"), false);
    if (files.isEmpty()) {
        return;
    }
    fileName_->setText(files.first());
    fillCommandText();
    pushValues();
}

void CProppageDlgImagePrint::onRefresh() {
    pullValues();
    fillCommandText();
    pushValues();
}

// Print neither refreshes the command text nor checks the margin; its messages come from the
// printing itself.
void CProppageDlgImagePrint::onPrint() {
    pullValues();
    if (serial::sharedPort.load() == serial::INVALID_PORT) {
        dialogs().message(this, QString::fromUtf8(kImageTitle), QString::fromUtf8(kPortNotOpen),
                          BoxIcon::Information);
        return;
    }
    const QByteArray name = fileName_->text().toLocal8Bit();
    const bool doubleSize = doubleSize_->isChecked();
    const int32_t margin = margin_;
    run_exchange([&] { return imaging::printImageFile(name.constData(), doubleSize, margin); });
}

}  // namespace k40::gui
