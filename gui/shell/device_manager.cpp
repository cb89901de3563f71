/*
 * Builds the sheet of pages around one shared PageServices, opens the stored, given or simulated
 * port, and takes everything down again in a fixed order. Construction touches no port: start must
 * follow, and it fills in the ledger, the start-up values and the current port before the active
 * page is refreshed. Pages reach each other only through the services and signals, such as the
 * request for the station window. The simulator, where built in, is opened through the same path
 * as a port given by the user.
 */
#include "shell/device_manager.h"

#include "pages/about_page.h"
#include "pages/dukpt_page.h"
#include "pages/firmware_loader_page.h"
#include "pages/img_cmd_page.h"
#include "pages/img_res_page.h"
#include "pages/msr_demo_page.h"
#include "pages/print_demo_page.h"
#include "pages/setting_page.h"
#include "serial/com_port.h"
#include "setting_job.h"
#include "shell/exchange.h"
#include "shell/page_controls.h"
#include "shell/property_sheet.h"
#include "shell/user_dialogs.h"
#include "startup.h"
#include "station/station_window.h"

#if K40_WITH_SIMULATOR
#include "download_handlers.h"
#include "printer_sim.h"
#include "shell/sim_control.h"
#endif

namespace k40::gui {

// The window is made once and then reused, so it keeps the ledger known at the first call; start
// has to set services_.ledger before that.
void DeviceManager::openStation() {
    if (station_ == nullptr) {
        StationSetup setup;
        setup.ledger = services_.ledger;
        setup.workerProgram = station_worker_program();
        station_ = std::make_unique<StationWindow>(*services_.dialogs, *services_.store, setup);
    }
    station_->show();
    station_->raise();
    station_->activateWindow();
}

// The pages in their tab order.
DeviceManager::DeviceManager(UserDialogs& dialogs, app::SettingsStore& store)
    : sheet_(std::make_unique<PropertySheet>()) {
    services_.dialogs = &dialogs;
    services_.store = &store;
    download_ = new FirmwareLoaderPage(services_);
    print_ = new PrintDemoPage(services_);
    msr_ = new MsrDemoPage(services_);
    imageCommand_ = new ImgCmdPage(services_);
    resource_ = new ImgResPage(services_);
    key_ = new DukptPage(services_);
    setting_ = new SettingPage(services_);
    about_ = new AboutPage(services_);
    // This needs download_, so it is set after the pages are built, and a page's constructor
    // cannot rely on it.
    services_.downloadRunning = [this] { return download_->downloadRunning(); };
    for (K40Page* page : std::initializer_list<K40Page*>{download_, print_, msr_, imageCommand_,
                                                         resource_, key_, setting_, about_}) {
        sheet_->addPage(page);
    }
    QObject::connect(setting_, &SettingPage::stationRequested, sheet_.get(),
                     [this] { openStation(); });
    // A lost line closes the port, so that every page shows it closed and offers Open port.
    set_line_lost_handler([this] {
        app::close_shared_port(services_.downloadRunning());
        sheet_->tellCurrentPageActive();
    });
}

// The handler goes first, since it captures this and uses the sheet. The simulator's control goes
// before the simulator it refers to, and the pages go before the port is closed under them.
DeviceManager::~DeviceManager() {
    set_line_lost_handler({});
    station_.reset();
#if K40_WITH_SIMULATOR
    simControl_.reset();
#endif
    sheet_.reset();
#if K40_WITH_SIMULATOR
    if (sim_) {
        if (!simFlash_.isEmpty()) {
            sim::save_flash(*sim_, simFlash_.toStdString());
        }
        // The shared handle is swapped for INVALID_PORT before it is closed, so no reader can pick
        // up a handle that is already closed. The line is closed before the simulator at its other
        // end stops.
        const serial::PortHandle port = serial::sharedPort.exchange(serial::INVALID_PORT);
        serial::com_close(port);
        sim_->stop();
    }
#endif
}

bool DeviceManager::start(const WindowOptions& options) {
    const bool given = options.simulate || !options.port.isEmpty();
    services_.ledger = options.ledger.toStdString();
    const app::StartupResult result = app::run_startup(*services_.store, !given);
    setting_->setStartupValues(result.settings.frameSize, result.settings.timeoutSetting);
    if (result.portOpened) {
        // An index of -1 marks a port named by its path: a stored device "/dev/ttyUSB0" gives {-1,
        // "/dev/ttyUSB0"}, while an empty device name gives the stored index with no path.
        app::set_current_port(result.settings.device.empty()
                                  ? app::PortChoice{result.settings.portIndex, {}}
                                  : app::PortChoice{-1, result.settings.device});
    } else if (!result.portMessage.empty()) {
        const app::PortOpenOutcome outcome{false, result.portMessage, result.portReason};
        services_.dialogs->message(sheet_.get(), QString(), port_failure_text(outcome),
                                   BoxIcon::Warning);
    }
    // Only a simulator that fails to start makes this false. A port that cannot be opened shows a
    // message and the window still runs, so the user can choose another.
    bool started = true;
#if K40_WITH_SIMULATOR
    if (options.simulate) {
        started = startSimulator(options);
    } else if (!options.port.isEmpty()) {
        openGivenPort(options);
    }
#else
    if (!options.port.isEmpty()) {
        openGivenPort(options);
    }
#endif
    sheet_->tellCurrentPageActive();
    return started;
}

void DeviceManager::openGivenPort(const WindowOptions& options) {
    const auto choice = app::port_choice_from_text(options.port.toStdString());
    app::PortOpenOutcome outcome;
    if (choice) {
        outcome = app::open_shared_port(*choice);
    } else {
        outcome.message = app::kPortOpenFailed;
        outcome.reason =
            options.port.toStdString() + " is neither COM1 to COM50 nor a device path.";
    }
    if (!outcome.opened) {
        services_.dialogs->message(sheet_.get(), QString(), port_failure_text(outcome),
                                   BoxIcon::Warning);
    }
}

#if K40_WITH_SIMULATOR
bool DeviceManager::startSimulator(const WindowOptions& options) {
    sim::SimOptions simOptions;
    simOptions.paperPath = options.simPaper.toStdString();
    simOptions.paceBaud = options.simPaceBaud;
    sim_ = std::make_unique<sim::PrinterSim>(simOptions);
    simFlash_ = options.simFlash;
    // From here on, opening a port on the Setting page leaves the stored settings alone, so the
    // simulator's path never replaces the user's port.
    services_.storePort = false;
    std::string error;
    if (!sim_->start(error)) {
        services_.dialogs->message(sheet_.get(), QString(),
                                   QStringLiteral("The simulated printer could not be started: ") +
                                       QString::fromStdString(error),
                                   BoxIcon::Warning);
        // With sim_ empty, the destructor skips saving the flash and stopping the simulator.
        sim_.reset();
        return false;
    }
    // A negative result means the file could not be read; the simulator still runs, without those
    // swipes.
    if (!options.simSwipes.isEmpty() && sim_->loadSwipeFile(options.simSwipes.toStdString()) < 0) {
        services_.dialogs->message(
            sheet_.get(), QString(),
            QStringLiteral("Cannot read the card swipes file ") + options.simSwipes,
            BoxIcon::Warning);
    }
    if (options.simCommandFd >= 0) {
        simControl_ = std::make_unique<SimControl>(*sim_, options.simCommandFd,
                                                   options.simFlash.toStdString());
        QObject::connect(simControl_.get(), &SimControl::quitRequested, sheet_.get(),
                         &QWidget::close);
    }
    // The path is announced before openGivenPort parses and opens it. The options are copied
    // because only the port differs.
    app::set_simulated_port(sim_->devicePath());
    WindowOptions port = options;
    port.port = QString::fromStdString(sim_->devicePath());
    openGivenPort(port);
    return true;
}
#endif

}  // namespace k40::gui
