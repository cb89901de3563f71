#include "context.h"

#include <cstdio>
#include <iostream>

#include "download/download_thread.h"
#include "exit_codes.h"
#include "trace/assertion.h"
#include "trace/trace.h"
#include "version.h"

namespace k40::cli {

namespace {

#if K40_WITH_SIMULATOR
const char kNoPort[] =
    "no port: give --port DEVICE (or COMn) or --simulate, or store a port in the settings";
#else
const char kNoPort[] =
    "no port: give --port COMn (or a device path), or store a port in the settings";
#endif

}  // namespace

Context::Context() {
    trace::set_message_sink(&messages_);
}

int Context::finish(int code) {
    if (code == kExitOk || code == kExitLineLost) {
        return code;
    }
    const std::string lost = serial::line_lost_message(port_);
    if (lost.empty()) {
        return code;
    }
    complain(lost);
    return kExitLineLost;
}

Context::~Context() {
    trace::set_message_sink(nullptr);
    serial::sharedPort = serial::INVALID_PORT;
    serial::com_close(port_);
#if K40_WITH_SIMULATOR
    if (sim_ != nullptr) {
        sim_->stop();
    }
#endif
    app::close_startup_sinks();
    trace::set_trace_sinks({});
    trace::set_output_stream(nullptr);
    trace::set_error_stream(nullptr);
    if (discard_ != nullptr) {
        std::fclose(discard_);
    }
}

void Context::start() {
    if (started_) {
        return;
    }
    started_ = true;
    // The same start-up as the window: settings store, configuration file, trace sinks. The port
    // is opened later, by the command that needs it, because the options may name another one.
    // With --trace the error stream is a trace sink from the start, so that it gets start-up's
    // own lines ("begin 999", a replaced frame size or rate) too.
    std::vector<std::FILE*> extra;
    if (options.trace) {
        extra.push_back(stderr);
    }
    startup_ = app::run_startup(store_, false, extra);
    if (options.frameSize != 0) {
        download::frameSize = options.frameSize;
    }
}

// The library's trace lines go to the sinks of the configuration file, and with --trace also to
// the error stream. The lines it writes straight to the output and error streams (track echoes,
// hex dumps, decoder reports) are diagnostics: shown with --trace on the error stream, otherwise
// dropped so that the command's own output stays clean.
void Context::routeLibraryOutput() {
    if (options.trace) {
        trace::set_output_stream(stderr);
        start();
        return;
    }
    if (discard_ == nullptr) {
        discard_ = std::fopen(null_device(), "w");
    }
    trace::set_output_stream(discard_);
    trace::set_error_stream(discard_);
    start();
}

std::string Context::device() const {
    if (options.port.empty()) {
        return app::stored_port_device(startup_.settings);
    }
    // COMn in any case, and \\.\COMn, name a port by its number on every system.
    const uint32_t number = serial::com_port_number(serial::com_display_name(options.port));
    return number != 0 ? serial::com_port_name(number) : options.port;
}

app::LogFolderChoice Context::logFolder() const {
    return app::choose_log_folder(options.logDir, store_);
}

ledger::LedgerLocation Context::ledgerLocation() const {
    return ledger::station_ledger_location(options.ledger, store_);
}

ledger::InjectionSite Context::injectionSite() const {
    return {ledgerLocation().location, ledger::station_name(store_),
            serial::com_display_name(portPath_), app::kVersion};
}

int Context::openPort() {
    routeLibraryOutput();
    std::string path = device();
#if K40_WITH_SIMULATOR
    if (options.simulate) {
        const int started = startSimulator(path);
        if (started != kExitOk) {
            return started;
        }
    }
#endif
    if (path.empty()) {
        complain(kNoPort);
        return kExitUsage;
    }
    const int32_t baud = options.baud != 0 ? options.baud : startup_.settings.baudRate;
    if (!serial::is_standard_baud(baud)) {
        complain(std::to_string(baud) + " is not a standard baud rate");
        return kExitUsage;
    }
    serial::baudRate = baud;
    port_ = serial::com_open_name(path.c_str(), baud);
    if (port_ == serial::INVALID_PORT) {
        complain(serial::com_display_name(path) + ":" + app::kPortOpenFailed);
        complain(serial::com_last_open_error());
        return kExitPrinter;
    }
    serial::sharedPort = port_;
    portPath_ = path;
    return kExitOk;
}

#if K40_WITH_SIMULATOR
int Context::startSimulator(std::string& path) {
    sim::SimOptions simOptions;
    simOptions.paperPath = options.simPaper;
    sim_ = std::make_unique<sim::PrinterSim>(simOptions);
    std::string error;
    if (!sim_->start(error)) {
        complain("cannot start the simulated printer: " + error);
        return kExitPrinter;
    }
    if (!options.simSwipes.empty() && sim_->loadSwipeFile(options.simSwipes) < 0) {
        complain("cannot read " + options.simSwipes);
        return kExitFile;
    }
    path = sim_->devicePath();
    return kExitOk;
}
#endif

bool Context::confirm(const std::string& question) {
    if (options.yes) {
        return true;
    }
    if (!stdin_is_terminal()) {
        noTerminal_ = true;
        complain("\"" + question +
                 "\" needs an answer: no terminal to ask on; give -y to answer Yes");
        return false;
    }
    for (;;) {
        std::cerr << question << " [y/N] " << std::flush;
        std::string answer;
        if (!std::getline(std::cin, answer)) {
            return false;
        }
        if (answer == "y" || answer == "Y" || answer == "yes") {
            return true;
        }
        if (answer.empty() || answer == "n" || answer == "N" || answer == "no") {
            return false;
        }
    }
}

void Context::say(const std::string& text) const {
    if (!options.quiet) {
        std::cout << text << std::flush;
    }
}

void Context::complain(const std::string& text) {
    std::cerr << "k40ctl: " << text << "\n";
}

}  // namespace k40::cli
