// The Firmware Loader page: the list of files to write into the printer's flash, and the
// download run with its questions, progress and cancel. The run reports through DownloadView
// from its worker thread; every such call completes on the user-interface thread.
#pragma once

#include "download/download_view.h"
#include "download/download_worker.h"
#include "firmware_loader_job.h"
#include "shell/page.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace k40::gui {

class FileList;
class PortStatus;

inline constexpr const char* kDownloadNotStopped = "Download not stop yet!";

class FirmwareLoaderPage : public K40Page, public download::DownloadView {
    Q_OBJECT
  public:
    explicit FirmwareLoaderPage(PageServices& services, QWidget* parent = nullptr);

    /// True while the download worker runs.
    bool downloadRunning() const { return worker_.running(); }

    void onSetActive() override;
    QString leaveRefusal() const override;

    /// Adds files as Browse does (also for files dropped onto the list).
    void addFiles(const QStringList& paths);

    FileList* fileList() const { return list_; }
    QPushButton* browseButton() const { return browseButton_; }
    QPushButton* deleteButton() const { return deleteButton_; }
    QPushButton* downloadButton() const { return downloadButton_; }
    QPushButton* packButton() const { return packButton_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* statusLine() const { return status_; }
    QLabel* transferLine() const { return transfer_; }
    QLabel* portLabel() const;
    PortStatus* portStatus() const { return portStatus_; }

    // DownloadView, called from the worker thread.
    void setStatus(const std::string& text) override;
    void setProgressRange(int32_t maximum) override;
    void setProgressStep(int32_t step) override;
    void setProgressPos(int32_t position) override;
    void showMessage(const std::string& text, const std::string& title,
                     download::MessageIcon icon) override;
    void downloadStarted() override;
    void downloadEnded() override;
    void phaseChanged(download::DownloadPhase phase) override;
    void fileProgress(int32_t fileIndex, const std::string& path, int64_t bytesSent,
                      int64_t totalBytes) override;
    void fileFinished(int32_t fileIndex, const std::string& path, int32_t result,
                      int64_t bytes) override;

    /// The clock of the transfer line (tests give one they move themselves).
    void setTransferClock(app::TransferMeter::Clock clock) { meter_ = app::TransferMeter(clock); }

  private:
    void setRunButtons(bool running);
    void onBrowse();
    void onDelete();
    void onPack();
    void onDownload();

    FileList* list_;
    QPushButton* browseButton_;
    QPushButton* deleteButton_;
    QPushButton* packButton_;
    QPushButton* downloadButton_;
    QProgressBar* progress_;
    QLabel* transfer_;
    QLabel* status_;
    PortStatus* portStatus_;
    uint16_t fileCounter_ = 0;
    app::TransferMeter meter_;
    download::DownloadWorker worker_;
};

}  // namespace k40::gui
