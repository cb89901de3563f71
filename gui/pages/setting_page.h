// The Setting page: the port, the line settings shown, the maximum frame size and the timeout;
// opens and closes the shared port.
#pragma once

#include <QString>

#include "shell/page.h"

class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QPushButton;

namespace k40::gui {

class PortBox;

class SettingPage : public K40Page {
    Q_OBJECT
  public:
    explicit SettingPage(PageServices& services, QWidget* parent = nullptr);

    /// The values start-up read from the settings store.
    void setStartupValues(int32_t frameSize, int32_t timeoutSetting);
    void onSetActive() override;

    /// Where the serial devices are looked for (default /dev and /sys/class/tty; tests give a
    /// fake tree). The port box follows the device folder: a device plugged in or out renews it.
    void setDeviceFolders(const QString& devDir, const QString& sysfsTtyDir);

    int32_t frameSize() const { return frameSize_; }
    int32_t timeoutSetting() const { return timeoutSetting_; }

    QComboBox* portBox() const;
    QComboBox* baudBox() const { return baudBox_; }
    QLineEdit* frameSizeEdit() const { return frameSizeEdit_; }
    QLineEdit* timeoutEdit() const { return timeoutEdit_; }
    QLabel* frameSizePrompt() const { return frameSizePrompt_; }
    QLabel* timeoutPrompt() const { return timeoutPrompt_; }
    QPushButton* openButton() const { return openButton_; }
    QPushButton* closeButton() const { return closeButton_; }
    QPushButton* stationButton() const { return stationButton_; }

  signals:
    /// The user asked for the station window (several printers through one job).
    void stationRequested();

  private:
    QWidget* buildPortGroup();
    QWidget* buildLineGroup();
    QWidget* buildNumberGroup();
    void fillPortBox();
    int indexOfOpenPort() const;
    void showPortState();
    void onOpen();
    void onClose();
    void onBaudChosen(int index);
    void onNumbersEdited();

    PortBox* portBox_;
    QFileSystemWatcher* deviceWatcher_;
    QString devDir_ = QStringLiteral("/dev");
    QString sysfsTtyDir_ = QStringLiteral("/sys/class/tty");
    QComboBox* baudBox_;
    QLineEdit* frameSizeEdit_;
    QLineEdit* timeoutEdit_;
    QLabel* frameSizePrompt_;
    QLabel* timeoutPrompt_;
    QPushButton* openButton_;
    QPushButton* closeButton_;
    QPushButton* stationButton_;
    int32_t frameSize_ = 0;
    int32_t timeoutSetting_ = 0;
};

}  // namespace k40::gui
