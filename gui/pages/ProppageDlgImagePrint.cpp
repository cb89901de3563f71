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

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "imaging/imageK40.h"
#include "imaging/image_page_rules.h"
#include "imaging/paper_render.h"
#include "protocol/wait_time.h"
#include "serial/com_port.h"
#include "shell/exchange.h"
#include "shell/port_status.h"
#include "shell/user_dialogs.h"
#include "shell/wait_countdown.h"
#include "shell/widgets.h"
#include "widgets/CommandTextView.h"
#include "widgets/PaperPreview.h"

namespace k40::gui {
namespace {

constexpr const char* kBrowseFilter = "BMP Files (*.bmp)|*.bmp||";
constexpr const char* kMarginCaption =
    "Left Margin(Unit:Pixel)\n0-383(Original Size)\n0-191(Double Size)";
constexpr int kZooms[] = {1, 2, 3, 4};

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CProppageDlgImagePrint::CProppageDlgImagePrint(PageServices& services, QWidget* parent)
    : K40Page(QStringLiteral("IMG_CMD"), services, parent),
      commandText_(new CommandTextView),
      fileName_(new QLineEdit),
      browse_(new QPushButton(QStringLiteral("&Browse file..."))),
      doubleSize_(new QCheckBox(QStringLiteral("Double Size"))),
      marginEdit_(new QLineEdit(QStringLiteral("0"))),
      refresh_(new QPushButton(QStringLiteral("&Refresh Command"))),
      print_(new QPushButton(QStringLiteral("&Print"))),
      preview_(new PaperPreview),
      zoom_(new QComboBox),
      split_(new QSplitter(Qt::Horizontal)),
      portStatus_(makePortStatus()),
      waitLine_(new QLabel) {
    name_control(commandText_, QStringLiteral("Command text"));

    split_->addWidget(commandText_);
    split_->addWidget(buildPreview());
    split_->setStretchFactor(0, 1);
    split_->setStretchFactor(1, 0);
    split_->setChildrenCollapsible(false);
    preview_->setRows(0, {}, QStringLiteral("Choose a BMP picture: it shows here as printed."));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split_, 1);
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
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(waitLine_, 1);
    portRow->addWidget(portStatus_);
    grid->addLayout(portRow, 2, 0, 1, 6);
    name_value(waitLine_, QStringLiteral("Wait"));
    grid->setColumnStretch(4, 1);
    return box;
}

// When first shown the text gets 3/5 of the width, so that its rows and error lines show; the
// preview scrolls. Later the user's split stays.
void CProppageDlgImagePrint::showEvent(QShowEvent* event) {
    K40Page::showEvent(event);
    if (!splitSet_) {
        splitSet_ = true;
        const int width = split_->width();
        split_->setSizes({width - width * 2 / 5, width * 2 / 5});
    }
}

void CProppageDlgImagePrint::onSetActive() {
    print_->setEnabled(portReady());
    portStatus_->refresh();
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
    const QByteArray name = fileName_->text().toUtf8();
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
    const QStringList files = dialogs().openFiles(this, QString::fromUtf8(kBrowseFilter),
                                                  QStringLiteral("app"), false, lastFolder());
    if (files.isEmpty()) {
        return;
    }
    rememberFolder(files.first());
    fileName_->setText(shown_path(files.first()));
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
    const QByteArray name = fileName_->text().toUtf8();
    const bool doubleSize = doubleSize_->isChecked();
    const int32_t margin = margin_;
    // The limit is known once the picture is converted; the worker says so through these.
    std::atomic<uint64_t> limitMs{0};
    std::atomic<int64_t> sendStart{0};
    const int32_t baud = serial::baudRate.load();
    WaitCountdown countdown(waitLine_, [&limitMs, &sendStart] {
        const uint64_t limit = limitMs.load();
        if (limit == 0) {
            return QStringLiteral("Converting the picture...");
        }
        return QStringLiteral("Waiting for the printer: %1 s left at most.")
            .arg(protocol::seconds_left(steady_ms() - sendStart.load(), limit));
    });
    run_exchange([&] {
        return imaging::printImageFile(name.constData(), doubleSize, margin,
                                       [&](uint32_t commands, uint64_t bytes) {
                                           sendStart = steady_ms();
                                           limitMs = protocol::print_wait_ms(commands, bytes, baud);
                                           countdown.refresh();
                                       });
    });
    // The print's own failure message was shown during the exchange; the reason follows.
    if (!exchange_line_lost().isEmpty()) {
        dialogs().message(this, QString(), exchange_line_lost(), BoxIcon::Warning);
    }
}

}  // namespace k40::gui
