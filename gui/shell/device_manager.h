// The whole window program without its event loop: the sheet with its pages, start-up, the
// port or the built-in simulated printer. main() and the window tests both use it.
#pragma once

#include <QString>

#include <memory>

#include "shell/page.h"

namespace k40::sim {
class PrinterSim;
}

namespace k40::gui {

class PropertySheet;
class FirmwareLoaderPage;
class PrintDemoPage;
class MsrDemoPage;
class ImgCmdPage;
class ImgResPage;
class DukptPage;
class SettingPage;
class AboutPage;
class SimControl;
class StationWindow;

struct WindowOptions {
    bool simulate = false;  ///< start the simulated printer in-process and open its line
    QString port;           ///< open this port (COMn or a device path) instead of the stored one
    QString simPaper;       ///< the simulated printer appends printed bytes here
    QString simSwipes;      ///< card swipes queued on the simulated printer
    QString simFlash;       ///< the simulated flash is written here when the window closes
    int simPaceBaud = 0;    ///< the simulated line runs at this rate (0: as fast as it can)
    int simCommandFd = -1;  ///< the simulated printer's control commands are read from here
    QString ledger;         ///< the key ledger for this run (a file or a postgresql:// URI)
    bool station = false;   ///< --station: the station window alone
};

class DeviceManager {
  public:
    /// Builds the sheet and its pages (nothing is shown and no port is touched yet).
    DeviceManager(UserDialogs& dialogs, app::SettingsStore& store);
    ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    /// Start-up: settings (the store is created on first run), trace outputs, the port (stored,
    /// given, or the simulated printer's), the port message when it cannot be opened, and the
    /// current page told again that it is active. @return false when the simulated printer
    /// could not be started (a message was shown).
    bool start(const WindowOptions& options);

    /// Shows the station window (made on first use), in front.
    void openStation();
    /// The station window, once opened.
    StationWindow* station() const { return station_.get(); }

    PropertySheet& sheet() const { return *sheet_; }
    FirmwareLoaderPage& downloadPage() const { return *download_; }
    PrintDemoPage& printPage() const { return *print_; }
    MsrDemoPage& msrPage() const { return *msr_; }
    ImgCmdPage& imageCommandPage() const { return *imageCommand_; }
    ImgResPage& resourcePage() const { return *resource_; }
    DukptPage& keyPage() const { return *key_; }
    SettingPage& settingPage() const { return *setting_; }
    AboutPage& aboutPage() const { return *about_; }
#if K40_WITH_SIMULATOR
    /// The simulated printer, when started.
    sim::PrinterSim* simulator() const {
        return sim_.get();
    }
#endif

  private:
    void openGivenPort(const WindowOptions& options);
#if K40_WITH_SIMULATOR
    bool startSimulator(const WindowOptions& options);
#endif

    PageServices services_;
    std::unique_ptr<PropertySheet> sheet_;
    std::unique_ptr<StationWindow> station_;
    FirmwareLoaderPage* download_;
    PrintDemoPage* print_;
    MsrDemoPage* msr_;
    ImgCmdPage* imageCommand_;
    ImgResPage* resource_;
    DukptPage* key_;
    SettingPage* setting_;
    AboutPage* about_;
#if K40_WITH_SIMULATOR
    std::unique_ptr<sim::PrinterSim> sim_;
    std::unique_ptr<SimControl> simControl_;
    QString simFlash_;
#endif
};

}  // namespace k40::gui
