// k40ctl station: several printers taken through one job at once, one worker process per
// printer. "station worker" (hidden: the supervisor starts it) runs the job on one port and
// writes its event lines on the standard output.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "arguments.h"
#include "commands.h"
#include "crypto/secure_memory.h"
#include "dukpt_job.h"
#include "exit_codes.h"
#include "station_ledger.h"
#include "station_worker.h"
#include "terminal.h"
#include "version.h"

namespace k40::cli {
namespace {

constexpr int kStandardInput = 0;  // the descriptor of the standard input on every system
constexpr int kKeysLine = 2;       // KeyParts' scratch line

struct WorkerArguments {
    std::string job;
    std::string port;
    std::string ledger;
};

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

// The line "stop" on the standard input stops the run as Ctrl-C does. The thread blocks in its
// read until the process ends.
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
    }).detach();
}

int station_worker(Context& context, const WorkerArguments& arguments) {
    context.routeLibraryOutput();  // nothing but event lines on the standard output
    crypto::forbid_process_dumps();
    keys::KeyParts typed;
    if (!read_keys_line(typed)) {
        Context::complain("the standard input must begin with the keys line");
        return kExitUsage;
    }
    install_stop_handler();
    watch_standard_input();
    station::WorkerOptions options;
    options.job_path = arguments.job;
    const uint32_t number = com_number(arguments.port);
    options.port = number != 0 ? serial::com_port_name(number) : arguments.port;
    options.baud = context.options.baud != 0 ? context.options.baud : context.settings().baudRate;
    options.yes = context.options.yes;
    const std::string ledger = arguments.ledger.empty() ? context.options.ledger : arguments.ledger;
    options.site = {ledger::station_ledger_location(ledger, context.store()).location,
                    ledger::station_name(context.store()), "", app::kVersion};
    options.log_folder = context.logFolder().folder;
    options.typed_keys = typed.part1().empty() ? nullptr : &typed;
    const station::EventSink sink = [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    };
    return station::run_station_worker(options, sink, interrupted);
}

}  // namespace

void add_station_commands(CLI::App& app, Context& context, CommandResult& result) {
    auto* station = app.add_subcommand(
        "station", "Several printers through one job at once, each on its own port");
    station->require_subcommand(1);

    auto arguments = std::make_shared<WorkerArguments>();
    auto* worker = station->add_subcommand("worker", "Run a job on one port, for the station");
    worker->group("");  // started by the station itself: no help, no completion
    worker->add_option("JOB", arguments->job, "The job file")->required();
    worker->add_option("--port", arguments->port, "Device path or COMn")->required();
    worker->add_option("--ledger", arguments->ledger, "The key ledger");
    worker->callback(
        [&context, &result, arguments] { result.code = station_worker(context, *arguments); });
}

}  // namespace k40::cli
