#include "pages/img_cmd_page.h"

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
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "imaging/paper_render.h"
#include "imaging/raster_commands.h"
#include "img_cmd_job.h"
#include "serial/com_port.h"
#include "shell/exchange.h"
#include "shell/page_controls.h"
#include "shell/port_status.h"
#include "shell/user_dialogs.h"
#include "shell/wait_countdown.h"
#include "widgets/command_text_view.h"
#include "widgets/paper_preview.h"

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

ImgCmdPage::ImgCmdPage(PageServices& services, QWidget* parent)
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

    connect(browse_, &QPushButton::clicked, this, &ImgCmdPage::onBrowse);
    connect(doubleSize_, &QCheckBox::clicked, this, &ImgCmdPage::onRefresh);
    connect(refresh_, &QPushButton::clicked, this, &ImgCmdPage::onRefresh);
    connect(print_, &QPushButton::clicked, this, &ImgCmdPage::onPrint);
    connect(zoom_, &QComboBox::currentIndexChanged, this,
            [this](int index) { preview_->setZoom(index >= 0 ? kZooms[index] : 1); });
}

QWidget* ImgCmdPage::buildPreview() {
    auto* group = new QGroupBox(QStringLiteral("Preview (as printed, 384 dots a line)"));
    auto* area = new QScrollArea;
    area->setWidget(preview_);
    area->setWidgetResizable(false);
    area->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    area->setMinimumWidth(160);
    // Never narrower than its title, which cannot wrap.
    group->setMinimumWidth(
        std::max(180, group->fontMetrics().horizontalAdvance(group->title()) + 24));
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

QWidget* ImgCmdPage::buildSettings() {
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
void ImgCmdPage::showEvent(QShowEvent* event) {
    K40Page::showEvent(event);
    if (!splitSet_) {
        splitSet_ = true;
        const int width = split_->width();
        split_->setSizes({width - width * 2 / 5, width * 2 / 5});
    }
}

void ImgCmdPage::onSetActive() {
    print_->setEnabled(portReady());
    portStatus_->refresh();
}

// The margin field reads as an unsigned number from the start of its text; a field that does not
// start with one keeps the previous margin, and the action goes on with it.
void ImgCmdPage::pullValues() {
    int32_t margin = 0;
    if (imaging::parse_margin_field(marginEdit_->text().toStdString(), margin)) {
        margin_ = margin;
        return;
    }
    dialogs().message(this, QString(), QString::fromUtf8(kMarginNotNumber), BoxIcon::Warning);
    marginEdit_->setFocus();
}

// The margin shows as the signed value the printer uses ("-5", not its unsigned wrap).
void ImgCmdPage::pushValues() {
    marginEdit_->setText(QString::number(margin_));
}

// The picture is loaded and checked on a worker, with progress and Stop; its text and preview are
// then made line by line as they are shown. The previous picture is let go first, so that two are
// never held at once.
void ImgCmdPage::fillCommandText() {
    commandText_->setPicture(nullptr);
    picture_.reset();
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
    picture_ = picture;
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

void ImgCmdPage::onBrowse() {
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

void ImgCmdPage::onRefresh() {
    pullValues();
    fillCommandText();
    pushValues();
}

// The picture Print sends: the one shown when it was read from the same file, unchanged since,
// with the same settings (so that a large picture is never held twice); else read now.
std::shared_ptr<const imaging::PictureCommands> ImgCmdPage::pictureToPrint(const QByteArray& name,
                                                                           bool doubleSize,
                                                                           int32_t margin) {
    if (picture_ && picture_->madeFrom(name.constData(), doubleSize, margin)) {
        return picture_;
    }
    auto picture = std::make_shared<imaging::PictureCommands>();
    const int32_t result = run_with_progress(
        this, QStringLiteral("Reading the picture..."), [&](const ProgressReport& progress) {
            return picture->build(name.constData(), doubleSize, margin, progress);
        });
    return result == imaging::kLoadStopped ? nullptr : picture;
}

// A picture that cannot be printed: the print's message, below it the reason. @return false then.
bool ImgCmdPage::printable(imaging::PicturePrint& print) {
    const int32_t checked = print.check();
    QStringList lines;
    for (const std::string& line : print.problem()) {
        lines << QString::fromStdString(line);
    }
    if (!lines.isEmpty()) {
        dialogs().message(this, QString(), lines.join(QLatin1Char('\n')), BoxIcon::Warning);
    }
    return checked == 0;
}

// The commands go out as they are made, with the progress box's Stop between two of them; the
// wait line says which part is on its way and about how long the rest takes.
imaging::PicturePrintEnd ImgCmdPage::sendPicture(imaging::PicturePrint& print,
                                                 const imaging::PictureCommands& picture) {
    const uint32_t total = picture.commandCount();
    const uint64_t bytes = picture.commandBytes();
    const int32_t baud = serial::baudRate.load();
    const int64_t start = steady_ms();
    std::atomic<uint32_t> done{0};
    WaitCountdown countdown(waitLine_, [&] {
        return QString::fromStdString(
            imaging::picture_print_wait_text(done.load(), total, bytes, steady_ms() - start, baud));
    });
    auto end = imaging::PicturePrintEnd::Failed;
    run_with_progress(
        this, QStringLiteral("Printing the picture..."), [&](const ProgressReport& progress) {
            end = print.send([&](uint32_t count, uint32_t all) {
                done = count;
                return progress(static_cast<int32_t>(uint64_t{count} * 1000 / std::max(all, 1U)));
            });
            return 0;
        });
    return end;
}

// Print does not refresh the command text. The picture is checked before anything is sent, a
// print of more than a few metres of paper is asked about, and every message shows after the
// wait has ended.
void ImgCmdPage::onPrint() {
    pullValues();
    if (serial::sharedPort.load() == serial::INVALID_PORT) {
        dialogs().message(this, QString::fromUtf8(kImageTitle), QString::fromUtf8(kPortNotOpen),
                          BoxIcon::Information);
        return;
    }
    const QByteArray name = fileName_->text().toUtf8();
    const auto picture = pictureToPrint(name, doubleSize_->isChecked(), margin_);
    if (!picture) {
        return;
    }
    imaging::PicturePrint print(*picture, name.toStdString());
    if (!printable(print)) {
        return;
    }
    const std::string question = print.question();
    if (!question.empty() && !dialogs().ask(this, QString::fromUtf8(kImageTitle),
                                            QString::fromStdString(question), BoxIcon::Question)) {
        return;
    }
    const imaging::PicturePrintEnd end = sendPicture(print, *picture);
    const QString text = QString::fromStdString(print.endText(end));
    if (end == imaging::PicturePrintEnd::NotAcknowledged) {
        dialogs().message(this, QString(), with_line_lost(text), BoxIcon::Warning);
    } else if (end == imaging::PicturePrintEnd::Stopped) {
        dialogs().message(this, QString::fromUtf8(kImageTitle), text, BoxIcon::Information);
    } else if (!exchange_line_lost().isEmpty()) {
        dialogs().message(this, QString(), exchange_line_lost(), BoxIcon::Warning);
    }
}

}  // namespace k40::gui
