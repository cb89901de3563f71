// k40ctl station worker (hidden: the supervisor starts it): runs the job on one port and writes
// its event lines on the standard output; it reads the key ledger's location, the typed key
// parts, and the printer's serial number with the operator's name from its standard input, never
// from its command line.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "arguments.h"
#include "commands.h"
#include "crypto/secure_memory.h"
#include "exit_codes.h"
#include "files/file_io.h"
#include "key_file.h"
#include "serial/com_port.h"
#include "station_ledger.h"
#include "station_worker.h"
#include "version.h"
#include "worker_process.h"

namespace k40::cli {
namespace {

constexpr int kStandardInput = 0;  // the descriptor of the standard input on every system
constexpr int kKeysLine = 2;       // KeyParts' scratch line

constexpr size_t kMaxLedgerLine = 64 * 1024;  // a location is far shorter

struct WorkerArguments {
    std::string job;
    std::string port;
    std::string station;
};

// One line of the standard input that starts with @p name, without it. Read byte by byte, so
// that the lines after it stay where the next reader reads them. @return false when it is not
// such a line.
bool read_named_line(std::string_view name, std::string& rest) {
    std::string line;
    char byte = 0;
    int got = 0;
    while ((got = files::read_byte(kStandardInput, byte)) == 1 && byte != '\n') {
        if (line.size() >= kMaxLedgerLine) {
            return false;
        }
        line += byte;
    }
    if (got != 1) {
        return false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.compare(0, name.size(), name) != 0) {
        return false;
    }
    rest = line.substr(name.size());
    return true;
}

// The first line of the standard input: "ledger<TAB><location>" (empty: the default ledger).
bool read_ledger_line(std::string& location) {
    return read_named_line("ledger\t", location);
}

// The line after the keys: "printer<TAB><serial><TAB><operator>".
bool read_printer_line(std::string& serial, std::string& operatorName) {
    std::string rest;
    if (!read_named_line("printer\t", rest)) {
        return false;
    }
    const size_t tab = rest.find('\t');
    if (tab == std::string::npos) {
        return false;
    }
    serial = rest.substr(0, tab);
    operatorName = rest.substr(tab + 1);
    return true;
}

// The first line of the standard input: "keys" alone, or "keys<TAB><part1><TAB><part2>". Read
// byte by byte into locked memory, the parts moved into their lines and the line wiped.
// @return false when it is not such a line.
bool read_keys_line(keys::KeyParts& parts) {
    if (parts.readLine(kKeysLine, kStandardInput) != 1) {
        return false;
    }
    const std::string_view line = parts.line(kKeysLine);
    bool read = line == "keys";
    if (!read && line.substr(0, 5) == "keys\t") {
        const std::string_view rest = line.substr(5);
        const size_t tab = rest.find('\t');
        read = tab != std::string_view::npos && rest.find('\t', tab + 1) == std::string_view::npos;
        if (read) {
            parts.setLine(0, rest.substr(0, tab));
            parts.setLine(1, rest.substr(tab + 1));
        }
    }
    parts.wipeLine(kKeysLine);
    return read;
}

// The line "stop" on the standard input stops the run as Ctrl-C does, and so does its end: the
// supervisor has ended (however it ended), and no printer goes on unwatched. The thread blocks in
// its read until the process ends.
void watch_standard_input() {
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line == "stop") {
                interrupted = true;
            }
        }
        interrupted = true;
    }).detach();
}

int station_worker(Context& context, const WorkerArguments& arguments) {
    install_stop_handler();  // SIGTERM, which end_with_supervisor asks for, stops the run
    station::end_with_supervisor();
    context.routeLibraryOutput();  // nothing but event lines on the standard output
    crypto::forbid_process_dumps();
    std::string ledger;
    keys::KeyParts typed;
    std::string serial;
    std::string operatorName;
    if (!read_ledger_line(ledger) || !read_keys_line(typed) ||
        !read_printer_line(serial, operatorName)) {
        Context::complain("the standard input must begin with the ledger, keys and printer lines");
        return kExitUsage;
    }
    watch_standard_input();
    station::WorkerOptions options;
    options.job_path = arguments.job;
    const std::string port = serial::com_display_name(arguments.port);  // \\.\COM8 as COM8
    const uint32_t number = serial::com_port_number(port);
    options.port = number != 0 ? serial::com_port_name(number) : port;
    options.baud = context.options.baud != 0 ? context.options.baud : context.settings().baudRate;
    options.yes = context.options.yes;
    options.serial = serial;
    options.operator_name = operatorName;
    options.site = {
        ledger::station_ledger_location(ledger, context.store()).location,
        arguments.station.empty() ? ledger::station_name(context.store()) : arguments.station, "",
        app::kVersion};
    options.log_folder = context.logFolder().folder;
    options.typed_keys = typed.part1().empty() ? nullptr : &typed;
    const station::EventSink sink = [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    };
    return station::run_station_worker(options, sink, interrupted);
}

}  // namespace

void add_station_worker_command(CLI::App& station, Context& context, CommandResult& result) {
    auto arguments = std::make_shared<WorkerArguments>();
    auto* worker = station.add_subcommand("worker", "Run a job on one port, for the station");
    worker->group("");  // started by the station itself: no help, no completion
    worker->add_option("JOB", arguments->job, "The job file")->required();
    worker->add_option("--port", arguments->port, "Device path or COMn")->required();
    worker->add_option("--station", arguments->station, "The station's name in the key ledger");
    worker->callback(
        [&context, &result, arguments] { result.code = station_worker(context, *arguments); });
}

}  // namespace k40::cli
