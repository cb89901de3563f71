// What every k40ctl subcommand shares: the global options, the port (a real one or the built-in
// simulated printer), questions to the user and Ctrl-C.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "log_folder.h"
#include "serial/com_port.h"
#include "startup.h"
#include "terminal.h"
#include "trace/assertion.h"

#if K40_WITH_SIMULATOR
#include "printer_sim.h"
#endif
#include "injection_guard.h"
#include "station_ledger.h"

namespace k40::cli {

struct GlobalOptions {
    std::string port;       ///< device path or COMn; empty: the stored port
    int32_t baud = 0;       ///< 0: the stored rate
    int32_t frameSize = 0;  ///< 0: the stored frame size
    bool simulate = false;
    std::string simSwipes;  ///< swipe file for the simulated printer
    std::string simPaper;   ///< the simulated printer appends printed bytes here
    std::string logDir;  ///< injection log folder for this run; empty: see app::choose_log_folder
    std::string ledger;  ///< key ledger for this run; empty: see ledger::station_ledger_location
    bool trace = false;
    bool yes = false;
    bool quiet = false;
};

class Context {
  public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    GlobalOptions options;

    /// Runs the start-up shared with the window once: settings store, configuration file, trace
    /// sinks, frame size. Every command calls it (through routeLibraryOutput or openPort).
    void start();
    /// The settings loaded at start-up.
    const app::ConnectionSettings& settings() const { return startup_.settings; }
    /// The device the options name: --port (COMn as its path), else the stored port, else "".
    std::string device() const;
    /// The settings store opened at start-up (not open when there is none).
    app::SettingsStore& store() { return store_; }
    /// The injection log folder: --log-dir, K40_LOG_DIR, the stored one, else ../Log.
    app::LogFolderChoice logFolder() const;

    /// The key ledger: --ledger, K40_LEDGER, the stored one, else the default file.
    ledger::LedgerLocation ledgerLocation() const;
    /// Who injects, as the ledger's records name it: the ledger, the station name, the port
    /// opened (call after openPort) and the program's version.
    ledger::InjectionSite injectionSite() const;

    /// Sends the library's diagnostic lines to the error stream with --trace, else nowhere.
    void routeLibraryOutput();

    /// Opens the port the options name (starting the simulated printer for --simulate) and makes
    /// it the shared port. @return an exit code; on failure the reason is on the error stream.
    int openPort();
#if K40_WITH_SIMULATOR
    /// The running simulated printer, or null.
    sim::PrinterSim* simulator() {
        return sim_.get();
    }
#endif

    /// The exit status of a command that ended with @p code: kExitLineLost, with the lost line's
    /// message on the error stream, when it failed and the printer's line is lost; else @p code.
    int finish(int code);

    /// Asks @p question (Yes/No). -y answers Yes; without a terminal the question is refused
    /// (noTerminalToAsk() then tells). @return true for Yes.
    bool confirm(const std::string& question);
    bool noTerminalToAsk() const {
        return noTerminal_;
    }

    /// Prints @p text on the standard output unless --quiet.
    void say(const std::string& text) const;
    /// Prints "k40ctl: <text>" on the standard error stream.
    static void complain(const std::string& text);

    /// The last message the library showed (through its message sink), or empty.
    std::string lastMessage() const {
        return messages_.last;
    }

  private:
    // Messages of the library for the user go to the error stream.
    class Messages : public trace::MessageSink {
      public:
        void showMessage(const std::string& text) override {
            last = text;
            complain(text);
        }
        std::string last;
    };

#if K40_WITH_SIMULATOR
    // Starts the built-in simulated printer; @p path receives its line. @return an exit code.
    int startSimulator(std::string& path);
#endif

    Messages messages_;
#if K40_WITH_SIMULATOR
    std::unique_ptr<sim::PrinterSim> sim_;
#endif
    app::SettingsStore store_;
    app::StartupResult startup_;
    bool started_ = false;
    bool noTerminal_ = false;
    serial::PortHandle port_ = serial::INVALID_PORT;
    std::string portPath_;  ///< the device opened by openPort
    std::FILE* discard_ = nullptr;
};

}  // namespace k40::cli
