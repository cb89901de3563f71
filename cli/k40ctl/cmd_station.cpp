// k40ctl station run: several printers taken through one job at once, one worker process per
// printer (cmd_station_worker.cpp).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "crypto/secure_memory.h"
#include "download/download_thread.h"
#include "exit_codes.h"
#include "files/file_io.h"
#include "files/partial_files.h"
#include "job_file.h"
#include "key_file.h"
#include "key_parts.h"
#include "os_user.h"
#include "port_presence.h"
#include "port_texts.h"
#include "serial/serial_devices.h"
#include "serials_file.h"
#include "station_ledger.h"
#include "station_report.h"
#include "station_supervisor.h"
#include "station_view.h"
#include "station_worker.h"
#include "terminal.h"
#include "version.h"
#include "worker_process.h"
#if K40_WITH_SIMULATOR
#include "printer_sim.h"
#endif

namespace k40::cli {
namespace {

struct RunOptions {
    std::string job;
    std::vector<std::string> ports;
    bool allPorts = false;
    bool json = false;
    std::string csv;
    bool yes = false;
    bool repeat = false;
    std::string ledger;
    int simulate = 0;          ///< built-in simulated printers to run the job on; 0: none
    std::string serials;       ///< the serials file ("PORT SERIAL" lines); "" none
    std::string runList;       ///< the run list; "" none
    std::string operatorName;  ///< "" the login name
};

constexpr int kMostSimulated = 256;

// Writes @p text to @p path in one step: a partial file, flushed, then put in its place.
bool write_report_file(const std::string& path, const std::string& text) {
    const std::string partial = files::partial_file_name(path, 0);
    const int fd = files::open_file(partial, files::OpenMode::CreateNew);
    if (fd < 0) {
        return false;
    }
    const bool written = files::write_all(fd, text) && files::sync_file(fd);
    if (!files::close_file(fd) || !written || !files::replace_file(partial, path)) {
        files::remove_file(partial);
        return false;
    }
    return true;
}

// The first inject step without a key file: the one the typed keys are for.
const station::JobStep* typed_key_step(const station::JobFile& job) {
    for (const station::JobStep& step : job.steps) {
        if (step.kind == station::StepKind::Inject && step.key_file.empty()) {
            return &step;
        }
    }
    return nullptr;
}

// The USB serial adapters present: a motherboard COM1 or /dev/ttyS0 rarely has a printer on it,
// and a run on it would only fail; such a port is taken when named with --port.
std::vector<std::string> usb_ports() {
    std::vector<std::string> ports;
    for (const serial::SerialDeviceInfo& device : serial::list_serial_devices()) {
        if (device.usb) {
            ports.push_back(device.path);
        }
    }
    return ports;
}

// Whether some given serial is for @p port (by the same place, as the supervisor matches them).
bool serial_given_for(const std::string& port, const std::vector<station::PortSerial>& serials) {
    return std::any_of(serials.begin(), serials.end(), [&port](const station::PortSerial& given) {
        return given.port == port ||
               station::port_location(given.port) == station::port_location(port);
    });
}

// Without a terminal to ask on, every port needs a serial number given ahead: "" or why not.
std::string serials_missing(const RunOptions& options, const station::StationOptions& given) {
    if (given.serials.empty()) {
        return "no terminal to ask each printer's serial number on: give --serials FILE (lines "
               "\"PORT SERIAL\")";
    }
    for (const std::string& port : given.ports) {
        if (!serial_given_for(port, given.serials)) {
            return port + ": no serial number for its printer in " + options.serials +
                   ", and no terminal to ask on";
        }
    }
    return "";
}

// The table redrawn in place needs cursor moves (not an old Windows console, nor TERM=dumb) and a
// terminal tall enough for all its rows; else the plain lines.
bool table_fits(size_t ports) {
    const size_t rows = stderr_size().rows;
    return stderr_takes_cursor_moves() && (rows == 0 || ports + 2 <= rows);
}

// Whether the supervisor refused the start for the key ledger (it cannot be reached or used):
// the exit status the ledger commands give, not a usage error.
bool ledger_refusal(const std::string& refused) {
    return refused.rfind("Cannot reach the key ledger", 0) == 0 ||
           refused.rfind("The key ledger", 0) == 0;
}

// Asks on the terminal for the serial number of each printer the supervisor wants one for, one
// port at a time, the table held meanwhile; a refusal is said and the same port asked again.
class SerialPrompts {
  public:
    SerialPrompts(station::StationSupervisor& supervisor, StationView& view)
        : supervisor_(supervisor), view_(view) {}

    // Opens the next prompt, or waits up to @p wait_ms for the open one's line and gives it.
    void step(int wait_ms) {
        if (port_.empty()) {
            port_ = view_.nextWanted();
            if (port_.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
                return;
            }
            view_.pause();
            ask();
        }
        std::string line;
        const int read = read_typed_line(line, wait_ms);
        if (read == 0) {
            return;
        }
        if (read < 0) {  // the input ended: nobody is left to answer
            std::fputs("\n", stderr);
            close(false);
            supervisor_.request_stop();
            return;
        }
        const std::string refused = supervisor_.give_serial(port_, line);
        if (refused.empty() || refused == port_ + " waits for no serial number now") {
            close(true);
            return;
        }
        Context::complain(refused);
        ask();
    }
    // Leaves the open prompt, showing the table again; with @p next the next port that waits is
    // asked at once instead, and the table comes back once none waits.
    void close(bool next) {
        if (port_.empty()) {
            return;
        }
        port_ = next ? view_.nextWanted() : "";
        if (!port_.empty()) {
            ask();
            return;
        }
        view_.resume();
    }
    bool open() const { return !port_.empty(); }

  private:
    void ask() {
        std::fputs(("Serial number of the printer on " + port_ + ": ").c_str(), stderr);
        std::fflush(stderr);
    }

    station::StationSupervisor& supervisor_;
    StationView& view_;
    std::string port_;  // the port asked for; "" none
};

// Without a terminal: a port that waits for a serial number once its given ones are used up (or
// refused) is said once; a run without --repeat ends when nothing else runs.
class NoPrompts {
  public:
    NoPrompts(station::StationSupervisor& supervisor, StationView& view, bool repeat)
        : supervisor_(supervisor), view_(view), repeat_(repeat) {}
    void step() {
        for (std::string port = view_.nextWanted(); !port.empty(); port = view_.nextWanted()) {
            Context::complain(port +
                              ": its printer waits for a serial number, and there is no terminal "
                              "to ask on");
            waiting_ = true;
        }
        if (!waiting_ || repeat_ || stopped_) {
            return;
        }
        const std::vector<station::PortState> states = supervisor_.states();
        if (std::none_of(states.begin(), states.end(), [](const station::PortState& state) {
                return state.result == station::PortResult::Running;
            })) {
            stopped_ = true;
            supervisor_.request_stop();  // only ports waiting for a serial are left: they rest
        }
    }

  private:
    station::StationSupervisor& supervisor_;
    StationView& view_;
    bool repeat_;
    bool waiting_ = false;
    bool stopped_ = false;
};

// Waits for the supervisor while watching Ctrl+C and asking for serial numbers: the first Ctrl+C
// asks every worker to stop at its next safe point, the second ends them at once.
int wait_with_interrupts(station::StationSupervisor& supervisor, StationView& view, bool repeat,
                         bool ask) {
    std::future<int> ended =
        std::async(std::launch::async, [&supervisor] { return supervisor.wait(); });
    SerialPrompts prompts(supervisor, view);
    NoPrompts noPrompts(supervisor, view, repeat);
    int seen = 0;
    for (;;) {
        if (seen == 0 && ask) {
            prompts.step(50);
        } else if (seen == 0) {
            noPrompts.step();
        }
        if (ended.wait_for(std::chrono::milliseconds(ask && seen == 0 ? 0 : 50)) ==
            std::future_status::ready) {
            break;
        }
        const int count = interrupt_count.load();
        if (count == seen) {
            continue;
        }
        if (seen == 0) {
            if (prompts.open()) {
                std::fputs("\n", stderr);
                prompts.close(false);
            }
            // On the error stream, beside the table: the standard output may carry the report.
            Context::complain(
                "Stopping every printer at its next safe point (Ctrl+C again ends at once)");
            supervisor.request_stop();
        }
        if (count >= 2) {
            supervisor.end_at_once();
        }
        seen = count;
    }
    prompts.close(false);
    return ended.get();
}

// The report (with a run list, ending with its reconciliation); the failed ports with their
// reasons unless the view said them as they came.
int report(const RunOptions& options, const station::StationReport& run, const Context& context,
           bool reasonsSaid) {
    const int result = run.result;
    const std::vector<station::PortState>& states = run.ports;
    if (options.json) {
        std::cout << station::report_json(run) << std::flush;
    } else {
        context.say(station::station_summary(states, result, run.reconciliation) + "\n");
    }
    // With a run list, a listed serial not done fails the run as a printer's failure does.
    int code = result == station::kStationPassed ? kExitOk
               : result == station::kStationFailed || result == station::kStationIncomplete
                   ? kExitPrinter
                   : kExitCancelled;
    if (!options.csv.empty() && !write_report_file(options.csv, station::report_csv(run))) {
        Context::complain("cannot write " + options.csv);
        code = code == kExitOk ? kExitFile : code;
    }
    for (const station::PortState& state : states) {
        const bool ended =
            state.result == station::PortResult::Failed ||
            state.result == station::PortResult::Refused ||
            (state.result == station::PortResult::Stopped && result != station::kStationPassed);
        if (ended && !reasonsSaid) {
            Context::complain(state.port + ": " + station::port_result_word(state.result) + ": " +
                              state.reason);
        }
    }
    return code;
}

#if K40_WITH_SIMULATOR
// Starts @p count simulated printers, each on a pseudo-terminal of its own, and gives their lines
// as the run's ports. @return an exit code; on failure the reason is on the error stream.
int start_simulated(int count, std::vector<std::unique_ptr<sim::PrinterSim>>& printers,
                    std::vector<std::string>& ports) {
    for (int i = 0; i < count; ++i) {
        printers.push_back(std::make_unique<sim::PrinterSim>());
        std::string error;
        if (!printers.back()->start(error)) {
            Context::complain("cannot start the simulated printer: " + error);
            return kExitPrinter;
        }
        ports.push_back(printers.back()->devicePath());
    }
    return kExitOk;
}
#endif

int run(Context& context, RunOptions& options) {
    context.routeLibraryOutput();
#if K40_WITH_SIMULATOR
    // The simulated printers answer on this process's threads until the run has ended.
    std::vector<std::unique_ptr<sim::PrinterSim>> simulated;
    if (options.simulate == 0 && context.options.simulate && options.ports.empty() &&
        !options.allPorts) {
        options.simulate = 1;  // k40ctl --simulate station run: one, as for every command
    }
    if (options.simulate > 0) {
        if (const int started = start_simulated(options.simulate, simulated, options.ports);
            started != kExitOk) {
            return started;
        }
    }
#endif
    if (options.allPorts) {
        options.ports = usb_ports();
        if (options.ports.empty()) {
            Context::complain(
                "no USB serial adapter found for --all-ports (name other ports with --port)");
            return kExitUsage;
        }
    }
    // Every setting that changes what a worker does, as this run has it.
    station::StationOptions given;
    given.job_path = options.job;
    given.ports = options.ports;
    given.repeat = options.repeat;
    given.yes = options.yes || context.options.yes;
    given.ledger =
        ledger::station_ledger_location(
            options.ledger.empty() ? context.options.ledger : options.ledger, context.store())
            .location;
    given.log_folder = context.logFolder().folder;
    given.station = ledger::station_name(context.store());
    given.frame_size = download::frameSize;  // --frame-size, else the stored one
    given.baud = context.options.baud != 0 ? context.options.baud : context.settings().baudRate;
    given.operator_name = options.operatorName.empty() ? app::os_user_name() : options.operatorName;
    given.run_list = options.runList;
    if (!options.serials.empty()) {
        station::SerialsLoad serials = station::load_serials_file(options.serials);
        if (!serials.error.empty()) {
            Context::complain(serials.error);
            return kExitUsage;
        }
        given.serials = std::move(serials.serials);
    }
    // Each simulated printer has its serial number, as if given with --serials.
    for (int i = 0; i < options.simulate; ++i) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "SIM-%04d", i + 1);
        given.serials.push_back({given.ports[static_cast<size_t>(i)], serial});
    }
    // Refused before any printer starts: a printer's serial number that nobody could type.
    const bool ask = stdin_is_terminal();
    if (const std::string missing = ask ? "" : serials_missing(options, given); !missing.empty()) {
        Context::complain(missing);
        return kExitUsage;
    }

    // Keys typed once for every printer, when an inject step has no key file of its own.
    const station::JobLoad job = station::load_job_file(options.job);
    KeyParts parts;
    if (const station::JobStep* step = job.error.empty() ? typed_key_step(job.job) : nullptr) {
        const std::string label = step->key_type == keys::KeyInputType::Bdk ? "BDK" : "IPEK";
        const int read = read_key_parts("", label, parts);
        if (read != kExitOk) {
            return read;
        }
        // On the error stream, before any printer starts: the standard output may carry the
        // report.
        std::fputs(check_value_lines(parts, label, step->ksn).c_str(), stderr);
        given.key_part1 = parts.part1();  // locked memory, wiped when parts goes
        given.key_part2 = parts.part2();
    }
    StationView view(
        stderr, table_fits(given.ports.size()), given.ports, [] { return stderr_size().columns; },
        stderr_takes_utf8() ? "\u2026" : "~");
    station::StationSupervisor supervisor;
    install_interrupt_handler();
    const std::string refused = supervisor.start(given, view);
    if (!refused.empty()) {
        Context::complain(refused);
        return ledger_refusal(refused) ? kExitLedger : kExitUsage;
    }
    const int result = wait_with_interrupts(supervisor, view, options.repeat, ask);
    view.finish();
    return report(options, station::station_report(options.job, result, supervisor), context,
                  view.saidReasons());
}

}  // namespace

void add_station_commands(CLI::App& app, Context& context, CommandResult& result) {
    auto* station = app.add_subcommand(
        "station", "Several printers through one job at once, each on its own port");
    station->require_subcommand(1);

    auto options = std::make_shared<RunOptions>();

    auto* runCmd = station->add_subcommand(
        "run", "Take the printers on the ports through the job, each on a worker of its own");
    runCmd->add_option("JOB", options->job, "The job file (TOML)")->required()->type_name("FILE");
    auto* ports = runCmd->add_option("--port", options->ports, "A printer's port (repeatable)")
                      ->type_name("DEVICE")
                      ->allow_extra_args(false);
    runCmd->add_flag("--all-ports", options->allPorts, "Every USB serial adapter the system lists")
        ->excludes(ports);
    auto* serials =
        runCmd
            ->add_option("--serials", options->serials,
                         "Each printer's serial number: lines \"PORT SERIAL\", a port's printers "
                         "taking its lines in order (else asked on the terminal)")
            ->type_name("FILE");
    runCmd
        ->add_option("--run-list", options->runList,
                     "The serial numbers this run is for, one a line: others are refused, and the "
                     "report ends with the list reconciled")
        ->type_name("FILE");
    runCmd
        ->add_option("--operator", options->operatorName,
                     "Who runs the station, in every record and report (default: the login name)")
        ->type_name("NAME");
#if K40_WITH_SIMULATOR
    runCmd
        ->add_option("--simulate", options->simulate,
                     "Run the job on N built-in simulated printers instead of ports")
        ->type_name("N")
        ->check(CLI::Range(1, kMostSimulated))
        ->excludes(ports)
        ->excludes("--all-ports")
        ->excludes(serials);
#else
    (void)serials;  // only --simulate, which this build lacks, excludes it
#endif
    runCmd->add_flag("--json", options->json,
                     "Print only the report, as one JSON document (one entry per port)");
    runCmd->add_option("--csv", options->csv, "Write the report to FILE as CSV (a row per step)")
        ->type_name("FILE");
    runCmd->add_flag("-y,--yes", options->yes, "Answer Yes to the download's warning questions");
    runCmd->add_flag("--repeat", options->repeat,
                     "Run the job again on each printer plugged into a port after the last one "
                     "is unplugged, until Ctrl+C");
    runCmd
        ->add_option("--ledger", options->ledger,
                     "Key ledger for the KSNs (a file made with ledger "
                     "create, or a PostgreSQL URI or keyword string)")
        ->type_name("LEDGER");
    runCmd->footer(
        "Before any printer starts the whole job is checked: every file's type, each key\n"
        "file (private to its owner: chmod 600) and its parts, the key ledger, and the\n"
        "download questions (answered by -y). Typed key parts are asked twice and their\n"
        "check values shown first. An inject step of type \"ipek\" takes one port only.\n"
        "Every printer gets its own serial number before its job starts: from --serials\n"
        "FILE (lines \"PORT SERIAL\"; a port's printers take its lines in order), else asked\n"
        "on the terminal per port (a barcode scanner types it); without a terminal the run\n"
        "is refused unless FILE gives every port one. With --run-list FILE (one serial a\n"
        "line) a printer whose serial is not listed, or is already done in this run, is\n"
        "refused before anything is sent to it, and the report ends with the list\n"
        "reconciled: done, failed, refused, never seen.\n"
        "--all-ports takes USB serial adapters only; name other ports with --port.\n"
        "On a terminal a table as wide as the terminal shows every printer as it goes;\n"
        "otherwise a line per step. A failure on one printer never stops the others.\n"
        "Exit status 0 only when every printer passed and, with a run list, every listed\n"
        "serial was done; else 1 (the failed ports listed, each reason said once, at the\n"
        "step that failed), 4 when stopped, 6 when the key ledger cannot be used.\n"
        "Ctrl+C stops every printer the way Cancel does: a download stops between two\n"
        "blocks (that printer must be loaded again), an injection is never cut in the\n"
        "middle, a print or card test ends at its next wait. A second Ctrl+C ends every\n"
        "worker at once, whatever it is doing.\n"
        "Examples:\n"
        "  k40ctl station run line.toml --port /dev/ttyUSB0 --port /dev/ttyUSB1\n"
        "  k40ctl station run line.toml --all-ports --serials serials.txt --csv report.csv\n"
        "  k40ctl station run line.toml --all-ports --run-list run-42.txt --operator anna\n"
        "  k40ctl station run line.toml --all-ports --repeat"
#if K40_WITH_SIMULATOR
        "\n  k40ctl station run line.toml --simulate 4"
#endif
    );
    runCmd->callback([&context, &result, options] { result.code = run(context, *options); });
    add_station_worker_command(*station, context, result);
}

}  // namespace k40::cli
