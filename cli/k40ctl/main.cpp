// k40ctl: every job of the K40 Device Manager from the command line.
#include <CLI/CLI.hpp>

#include <clocale>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "context.h"
#include "exit_codes.h"
#include "help_text.h"
#include "usage_errors.h"
#include "version.h"

namespace {

// The statuses repeat the values of ExitCode, so both must change together. The examples pass
// through adapt_help_texts, which puts in this system's port name and drops the --simulate line in
// a build without the simulator.
const char kFooter[] =
    "Exit status: 0 success; 1 the printer did not answer or refused; 2 usage error or\n"
    "malformed input; 3 a file could not be read or written; 4 cancelled by the user; 5 the\n"
    "printer's line was lost (unplugged, hung up or switched off); 6 the key ledger refused\n"
    "the injection (a spent KSN) or cannot be used; 7 ledger check found problems.\n\n"
    "Examples:\n"
    "  k40ctl ports\n"
    "  k40ctl --simulate msr read --count 1\n"
    "  k40ctl -p /dev/ttyUSB0 -b 115200 msr read";

// Binds each option to a field of options by reference: the parse writes there, so options must
// outlive it. A field left at 0 or empty means "not given", and Context then falls back to the
// stored value.
void add_global_options(CLI::App& app, k40::cli::GlobalOptions& options) {
    app.add_option("-p,--port", options.port, "Device path or COMn (default: the stored port)")
        ->type_name("DEVICE");
    app.add_option("-b,--baud", options.baud, "Baud rate (default: the stored rate)");
    // The range starts at 1 because 0 in frameSize stands for "not given"; a typed 0 is a usage
    // error.
    app.add_option("--frame-size", options.frameSize, "Download block size, 1 to 9999")
        ->check(CLI::Range(1, 9999));
#if K40_WITH_SIMULATOR
    app.add_flag("--simulate", options.simulate,
                 "Use the built-in simulated printer instead of a port");
    app.add_option("--sim-swipes", options.simSwipes,
                   "With --simulate: queue the card swipes of FILE (one a line, tracks "
                   "separated by '|')")
        ->check(CLI::ExistingFile);
    app.add_option("--sim-paper", options.simPaper, "With --simulate: append printed bytes to FILE")
        ->type_name("FILE");
#endif
    app.add_option("--log-dir", options.logDir,
                   "Folder of the key injection log for this run (default: $K40_LOG_DIR, else "
                   "the stored folder, else ../Log/)")
        ->type_name("DIR");
    app.add_option("--ledger", options.ledger,
                   "Key ledger for this run: a file (made with ledger create) or a PostgreSQL "
                   "URI or keyword string (default: $K40_LEDGER, else the stored one, else the "
                   "file in the user's data folder)")
        ->type_name("LEDGER");
    app.add_flag("--trace", options.trace, "Trace lines to the standard error stream");
    app.add_flag("-y,--yes", options.yes, "Answer Yes to the warning questions");
    app.add_flag("-q,--quiet", options.quiet, "Print only results and errors");
}

}  // namespace

// Builds the command tree, parses the arguments against it and turns the outcome into the exit
// status. The commands share one context and one result, whose code is read once the parse has
// returned.
int main(int argc, char** argv) {
    // The character set of native text (--native, --text) is the locale's, from the environment.
    // Only LC_CTYPE: numbers in the output keep their C form for scripts.
    std::setlocale(LC_CTYPE, "");
    using namespace k40::cli;
    CLI::App app{"k40ctl: set up the K40 receipt printer from the command line", "k40ctl"};
    app.set_version_flag("--version", "k40ctl " + k40::app::version_text());
    app.footer(kFooter);
    app.require_subcommand(1);
    // A value such as the picture "/pictures/logo.bmp" is a value on every system, never a
    // Windows-style "/option" (inherited by the subcommands added below).
    app.allow_windows_style_options(false);

    // Must exist before the commands that take it by reference. Constructing it only installs the
    // message sink; settings and port wait for start and openPort.
    Context context;
    add_global_options(app, context.options);
    CommandResult result;
    add_ports_command(app, context, result);
    add_msr_command(app, context, result);
    add_print_commands(app, context, result);
    add_download_command(app, context, result);
    add_image_commands(app, context, result);
    add_dukpt_commands(app, context, result);
    add_settings_command(app, context, result);
    add_ledger_commands(app, context, result);
    add_station_commands(app, context, result);
#if K40_WITH_SIMULATOR
    add_sim_command(app, context, result);
#endif
    add_completion_commands(app, result);

    // Runs after the last command is added, since a footer added later would keep its unadapted
    // text.
    adapt_help_texts(app);

    // On Windows the arguments come from the wide command line, as UTF-8.
    std::vector<std::string> arguments = command_line_arguments(argc, argv);
    // These point into the strings of arguments, which must stay alive and unchanged until the
    // parse is over.
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& e) {
        // CLI11 also throws for help and version requests, with exit code 0; app.exit prints their
        // text and returns that 0.
        if (e.get_exit_code() == 0) {
            return app.exit(e);  // --help, --version
        }
        // Any other parse error ends with status 2, in place of CLI11's own error number.
        tell_usage_error(app, e);
        return kExitUsage;
    }
    // Called while context still holds the port: a failure such as 1 becomes 5 when the printer's
    // line is lost, while 0 stays 0.
    return context.finish(result.code);
}
