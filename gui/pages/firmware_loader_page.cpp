/*
 * Collects files in a numbered list, starts or cancels their download on a worker, and shows how
 * the run goes. A press of Download copies the paths out of the list, has the questions asked,
 * then hands the paths to worker_. The worker's reports come back through the DownloadView
 * methods, which move their work to the user-interface thread, where the widgets and meter_ are
 * changed. downloadRunning() ties the parts together: it guards the list, keeps Cancel usable and
 * refuses leaving the page.
 */
#include "pages/firmware_loader_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "download/download_thread.h"
#include "firmware_loader_job.h"
#include "serial/com_port.h"
#include "shell/exchange.h"
#include "shell/page_controls.h"
#include "shell/port_status.h"
#include "shell/ui_thread.h"
#include "shell/user_dialogs.h"
#include "widgets/file_list.h"

namespace k40::gui {
namespace {

constexpr const char* kBrowseFilter =
    "All resource file(*.app;*.font;*.pic;*.ap2;*.res)|*.app;*.font;*.pic;*.ap2;*.res|All Files "
    "(*.*)|*.*||";
constexpr const char* kPackFilter =
    "All resource file(*.font;*.pic)|*.font;*.pic|All Files (*.*)|*.*||";

BoxIcon box_icon(download::MessageIcon icon) {
    switch (icon) {
        case download::MessageIcon::Exclamation:
            return BoxIcon::Warning;
        case download::MessageIcon::Information:
            return BoxIcon::Information;
        case download::MessageIcon::None:
            break;
    }
    return BoxIcon::None;
}

}  // namespace

FirmwareLoaderPage::FirmwareLoaderPage(PageServices& services, QWidget* parent)
    : K40Page(QStringLiteral("Firmware Loader "), services, parent),
      list_(new FileList),
      browseButton_(new QPushButton(QStringLiteral("&Browse files..."))),
      deleteButton_(new QPushButton(QStringLiteral("&Delete files"))),
      packButton_(new QPushButton(QStringLiteral("Pack file"))),
      downloadButton_(new QPushButton(QStringLiteral("Do&wnload"))),
      progress_(new QProgressBar),
      transfer_(new QLabel),
      status_(new QLabel(QStringLiteral("Now the file is being downloaded"))),
      portStatus_(makePortStatus()) {
    list_->add_two_columns(QStringLiteral("Number"), 50, QStringLiteral("File List"), 400);
    name_control(list_, QStringLiteral("File List"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    name_control(progress_, QStringLiteral("Download progress"));
    packButton_->hide();
    status_->clear();
    name_value(status_, QStringLiteral("Status"));
    name_value(transfer_, QStringLiteral("Transfer"));
    // Reserves room for a long transfer text, so that the bar beside it does not change width as
    // the figures grow.
    transfer_->setMinimumWidth(transfer_->fontMetrics().horizontalAdvance(
        QStringLiteral("2097152 of 2097152 bytes, 999.9 KB/s, 59 min 59 s left")));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(browseButton_);
    buttons->addWidget(deleteButton_);
    buttons->addWidget(packButton_);
    buttons->addStretch(1);
    buttons->addWidget(portStatus_);
    buttons->addSpacing(12);
    buttons->addWidget(downloadButton_);

    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(progress_, 1);
    progressRow->addWidget(transfer_);

    // Set on the page itself, this layout makes the page the parent of the widgets in it and in
    // its nested rows, which were made without one; the page then deletes them.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    layout->addLayout(progressRow);
    layout->addWidget(status_);

    connect(browseButton_, &QPushButton::clicked, this, &FirmwareLoaderPage::onBrowse);
    connect(deleteButton_, &QPushButton::clicked, this, &FirmwareLoaderPage::onDelete);
    connect(packButton_, &QPushButton::clicked, this, &FirmwareLoaderPage::onPack);
    connect(downloadButton_, &QPushButton::clicked, this, &FirmwareLoaderPage::onDownload);
    connect(list_, &FileList::filesDropped, this, &FirmwareLoaderPage::addFiles);
}

void FirmwareLoaderPage::onSetActive() {
    const bool open = serial::sharedPort.load() != serial::INVALID_PORT;
    // A running download is enough even without an open port, because this button is then its
    // Cancel.
    downloadButton_->setEnabled(open || downloadRunning());
    portStatus_->refresh();
}

QLabel* FirmwareLoaderPage::portLabel() const {
    return portStatus_->label();
}

QString FirmwareLoaderPage::leaveRefusal() const {
    return downloadRunning() ? QString::fromUtf8(kDownloadNotStopped) : QString();
}

void FirmwareLoaderPage::addFiles(const QStringList& paths) {
    // Files dropped on the list come straight here, past the disabled Browse button, so the run
    // must be checked here as well.
    if (downloadRunning()) {
        return;  // the list is what the run reads
    }
    for (const QString& path : paths) {
        // The counter is 16 bits wide: three files on a fresh page pass 0, 1 and 2, and after
        // 65535 it goes back to 0.
        list_->add_numbered_row(fileCounter_, shown_path(path), APPEND_ROW);
        ++fileCounter_;
    }
}

void FirmwareLoaderPage::onBrowse() {
    const QStringList files = dialogs().openFiles(this, QString::fromUtf8(kBrowseFilter),
                                                  QStringLiteral("app"), true, lastFolder());
    if (!files.isEmpty()) {
        rememberFolder(files.first());
    }
    addFiles(files);
}

void FirmwareLoaderPage::onDelete() {
    // There is no check for a run here: setRunButtons keeps the button disabled while one goes.
    list_->deleteRowsAndRenumber(list_->selectedRowIndices());
}

// The hidden Pack file button asks for a name and writes nothing.
void FirmwareLoaderPage::onPack() {
    dialogs().saveFile(this, QString::fromUtf8(kPackFilter), QStringLiteral("pck"), lastFolder());
}

// The questions are asked on every press, also while the button reads "Cancel". A press while a
// run goes only cancels it: when the run ends while the questions are open, nothing happens (a
// new run would start the whole download again).
void FirmwareLoaderPage::onDownload() {
    const bool cancelling = downloadRunning();
    std::vector<std::string> files;
    for (const QString& text : list_->fileTexts()) {
        files.push_back(text.toStdString());
    }
    const auto ask = [this](const std::string& question) {
        return dialogs().ask(this, QString(), QString::fromStdString(question), BoxIcon::Warning);
    };
    // Any result other than kDownloadConfirmed ends the press with the worker untouched.
    if (download::confirm_download(*this, files, download::frameSize.load(), ask) !=
        download::kDownloadConfirmed) {
        return;
    }
    // The run is looked at again after the questions. If it went at the press and has ended since,
    // cancelling is true and nothing is cancelled or started. If none went at the press but one
    // goes now, it is cancelled and worker_ is not started a second time.
    if (cancelling || downloadRunning()) {
        if (downloadRunning()) {
            worker_.cancel();
        }
        return;
    }
    // Cleared before the start, so that the new run's first report cannot be wiped.
    transfer_->clear();
    worker_.start(*this, std::move(files));
}

void FirmwareLoaderPage::setStatus(const std::string& text) {
    // Capturing by reference, here and in the methods below, holds only because call_on_ui_thread
    // returns after the lambda has run.
    call_on_ui_thread(this, [&] { status_->setText(QString::fromStdString(text)); });
}

void FirmwareLoaderPage::setProgressRange(int32_t maximum) {
    // A maximum of 0 becomes 1, because QProgressBar shows a busy indicator when both ends of its
    // range are 0.
    call_on_ui_thread(this, [&] { progress_->setRange(0, std::max<int32_t>(maximum, 1)); });
}

// Steps are ignored, since setProgressPos gives the position outright.
void FirmwareLoaderPage::setProgressStep(int32_t) {}

void FirmwareLoaderPage::setProgressPos(int32_t position) {
    // QProgressBar ignores a value outside its range, so an overshoot is cut to the maximum: 105
    // in a range of 0 to 100 shows 100 instead of leaving the old value.
    call_on_ui_thread(this, [&] { progress_->setValue(std::min(position, progress_->maximum())); });
}

void FirmwareLoaderPage::showMessage(const std::string& text, const std::string& title,
                                     download::MessageIcon icon) {
    call_on_ui_thread(this, [&] {
        dialogs().message(this, QString::fromStdString(title), QString::fromStdString(text),
                          box_icon(icon));
    });
}

// During a run the file list stays as it is, and Download is the run's Cancel.
void FirmwareLoaderPage::setRunButtons(bool running) {
    // Touches the widgets directly, so a caller must already be on the user-interface thread, as
    // the lambdas of downloadStarted and downloadEnded are.
    browseButton_->setEnabled(!running);
    deleteButton_->setEnabled(!running);
    downloadButton_->setText(running ? QStringLiteral("&Cancel") : QStringLiteral("Do&wnload"));
}

void FirmwareLoaderPage::downloadStarted() {
    call_on_ui_thread(this, [this] { setRunButtons(true); });
}

// A run that ended on a lost line has shown its failure with the reason; the window then closes
// the port.
void FirmwareLoaderPage::downloadEnded() {
    call_on_ui_thread(this, [this] {
        if (!serial::com_line_lost(serial::sharedPort.load()).empty()) {
            report_line_lost();
            // The setRunButtons call below changes only this button's text, so it stays disabled;
            // onSetActive enables it again once a port is open.
            downloadButton_->setEnabled(false);
        }
        setRunButtons(false);
    });
}

void FirmwareLoaderPage::phaseChanged(download::DownloadPhase phase) {
    call_on_ui_thread(this, [&] {
        meter_.phase(phase);
        transfer_->setText(QString::fromStdString(meter_.text()));
    });
}

void FirmwareLoaderPage::fileProgress(int32_t, const std::string&, int64_t bytesSent,
                                      int64_t totalBytes) {
    call_on_ui_thread(this, [&] {
        meter_.progress(bytesSent, totalBytes);
        transfer_->setText(QString::fromStdString(meter_.text()));
    });
}

// The line says how the file ended (never a time left); a file written in full leaves the bar
// full (the run has just set it back to 0). A file that could not be loaded clears the line.
void FirmwareLoaderPage::fileFinished(int32_t, const std::string&, int32_t result, int64_t bytes) {
    call_on_ui_thread(this, [&] {
        if (result == download::kFileNotLoaded) {
            // Leaves before meter_.finish, so such a file gets neither an end text nor a full bar.
            transfer_->clear();
            return;
        }
        meter_.finish(result == 0, bytes);
        transfer_->setText(QString::fromStdString(meter_.text()));
        if (result == 0) {
            // Full means the maximum last set by setProgressRange: with a maximum of 40 the bar
            // goes to 40.
            progress_->setValue(progress_->maximum());
        }
    });
}

}  // namespace k40::gui
