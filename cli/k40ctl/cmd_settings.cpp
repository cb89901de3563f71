// k40ctl settings: the stored values shown, and set with the Setting page's checks, so that a
// port can be stored without a display.
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "commands.h"
#include "connection_settings.h"
#include "exit_codes.h"
#include "log_folder.h"
#include "setting_job.h"
#include "station_ledger.h"

namespace k40::cli {
namespace {

// Shows the stored settings, or checks new ones, stores them and then shows the result. The
// command callback hands the parsed options to settings(), which runs check_values() before
// anything is written. With a port given, store_port() opens it and stores the port together with
// the three numbers; otherwise store_numbers() writes only the numbers given. The log folder,
// ledger and station name follow in that order, each only while the exit code is still kExitOk.
// Values are kept as typed text so that the application's own rules judge them, not the option
// parser.
struct SettingsOptions {
    std::string port;
    std::string baud;
    std::string frameSize;
    std::string timeout;
    std::string logDir;
    std::string ledger;
    std::string station;
    // The count of each option tells "not given" from "given as empty text": --log-dir '' has
    // count 1 and an empty string, which asks for the default folder again.
    CLI::Option* portOption = nullptr;
    CLI::Option* baudOption = nullptr;
    CLI::Option* frameSizeOption = nullptr;
    CLI::Option* timeoutOption = nullptr;
    CLI::Option* logDirOption = nullptr;
    CLI::Option* ledgerOption = nullptr;
    CLI::Option* stationOption = nullptr;
};

// A null option counts as not given.
size_t given(const CLI::Option* option) {
    return option != nullptr ? option->count() : 0;
}

// The values to store, checked as the Setting page checks its fields.
struct NewValues {
    // Empty unless --port was given; settings() chooses between store_port() and store_numbers()
    // by it.
    std::optional<app::PortChoice> port;
    // The three numbers hold the stored settings where no option was given, so a port is opened
    // and stored with a full set.
    int32_t baud = 0;
    int32_t frameSize = 0;
    int32_t timeout = 0;
};

// Reads the store's own text, so a value that cannot be read shows as "(not set)" and not as the
// default a run would use.
std::string stored_text(const app::SettingsStore& store, const char* name) {
    std::string value;
    return store.readString(name, value) ? value : "(not set)";
}

// A non-empty device path wins over the COM index, which is looked at only when there is no path.
std::string stored_port(const app::SettingsStore& store) {
    std::string device;
    if (store.readString(app::kDeviceValue, device) && !device.empty()) {
        return device;
    }
    int32_t index = app::kCreatePortIndex;
    // The stored index counts from 0, so 2 is shown as COM3; an index outside 0 to kMaxPortIndex
    // is shown as no port.
    if (store.readInt(app::kComValue, index) && index >= 0 && index <= app::kMaxPortIndex) {
        return "COM" + std::to_string(index + 1);
    }
    return "none";
}

void show(Context& context) {
    const app::SettingsStore& store = context.store();
    const app::LogFolderChoice log = context.logFolder();
    std::string logLine = log.folder + " (" + app::log_folder_source_text(log.source) + ")";
    std::string stored;
    // When the folder in use comes from somewhere other than the store, a stored folder is added
    // to the line, so the user sees that it exists but is not the one in effect.
    if (log.source != app::LogFolderSource::Stored &&
        store.readString(app::kLogFolderValue, stored) && !stored.empty()) {
        logLine += "; stored: " + stored;
    }
    std::cout << "Port: " << stored_port(store) << "\n"
              << "Baudrate: " << stored_text(store, app::kBaudValue) << "\n"
              << "Maximum frame size: " << stored_text(store, app::kFrameSizeValue) << "\n"
              << "Timeout: " << stored_text(store, app::kTimeoutValue) << "\n"
              << "Injection log folder: " << logLine << "\n";
    std::cout << "Key ledger: " << ledger::ledger_line(context.ledgerLocation()) << "\n"
              << "Station: " << ledger::station_name(store) << "\n";
    std::cout << "Stored in: " << store.filePath() << "\n";
}

// A number field checked by the Setting page's rule. @return false after saying why.
bool check_number(const std::string& option, const std::string& text, int32_t low, int32_t high,
                  int32_t& value) {
    // The prompt is empty when the text is accepted, and the number is then in value; otherwise
    // the prompt is the reason shown after the option and its text.
    const std::string prompt = app::integer_field_prompt(text, low, high, value);
    if (!prompt.empty()) {
        Context::complain(option + " " + text + ": " + prompt);
    }
    return prompt.empty();
}

// @return false after saying what is wrong with a given value; nothing is stored then.
bool check_values(const SettingsOptions& options, const app::ConnectionSettings& stored,
                  NewValues& values) {
    // Start from the stored settings: with --port alone, the port is opened at the stored rate and
    // stored with the stored timeout and frame size.
    values.baud = stored.baudRate;
    values.frameSize = stored.frameSize;
    values.timeout = stored.timeoutSetting;
    if (options.portOption->count() > 0) {
        values.port = app::port_choice_from_text(options.port);
        if (!values.port) {
            Context::complain("--port " + options.port +
                              ": not a port; give COM1 to COM50 or a device path");
            return false;
        }
    }
    if (options.baudOption->count() > 0) {
        const std::optional<int32_t> baud = app::baud_choice_from_text(options.baud);
        if (!baud) {
            Context::complain("--baud " + options.baud + ": " + app::kChooseBaudRate);
            return false;
        }
        values.baud = *baud;
    }
    // An empty folder skips the check because it names no folder; it means going back to the
    // default.
    if (options.logDirOption->count() > 0 && !options.logDir.empty()) {
        if (const std::string problem = app::log_folder_problem(options.logDir); !problem.empty()) {
            Context::complain("--log-dir " + problem);
            return false;
        }
    }
    // The && chain stops at the first refusal: when --frame-size is refused, --timeout is not
    // looked at and only one complaint appears.
    return (options.frameSizeOption->count() == 0 ||
            check_number("--frame-size", options.frameSize, app::kFrameSizeMin, app::kFrameSizeMax,
                         values.frameSize)) &&
           (options.timeoutOption->count() == 0 ||
            check_number("--timeout", options.timeout, app::kTimeoutMin, app::kTimeoutMax,
                         values.timeout));
}

// Stores a port as the Setting page's Open port does: only when it opens at the rate, together
// with the rate, timeout and frame size. @return an exit code.
int store_port(Context& context, const app::PortChoice& port, const NewValues& values) {
    const app::PortOpenOutcome outcome = app::open_and_store_port(
        context.store(), port, values.baud, values.timeout, values.frameSize);
    if (!outcome.opened) {
        const std::string device = app::port_choice_device(port);
        Context::complain(device + ":" + outcome.message);
        if (!outcome.reason.empty()) {
            Context::complain(outcome.reason);  // names the device itself
        }
        return kExitPrinter;
    }
    // The port was opened only to prove that it works at the rate, so it is closed again once
    // stored.
    app::close_shared_port(false);
    return kExitOk;
}

// Only the options given go into the map, so --baud 115200 --timeout 240 writes two values and
// leaves the stored frame size alone. An empty map, as with --station alone, writes nothing and
// succeeds.
int store_numbers(Context& context, const SettingsOptions& options, const NewValues& values) {
    std::map<std::string, std::string> numbers;
    if (options.baudOption->count() > 0) {
        numbers[app::kBaudValue] = std::to_string(values.baud);
    }
    if (options.frameSizeOption->count() > 0) {
        numbers[app::kFrameSizeValue] = std::to_string(values.frameSize);
    }
    if (options.timeoutOption->count() > 0) {
        numbers[app::kTimeoutValue] = std::to_string(values.timeout);
    }
    if (!numbers.empty() && !context.store().writeValues(numbers)) {
        Context::complain("cannot write the settings store " + context.store().filePath());
        return kExitFile;
    }
    return kExitOk;
}

int settings(Context& context, const SettingsOptions& options) {
    context.routeLibraryOutput();
    const bool changes = options.portOption->count() + options.baudOption->count() +
                             options.frameSizeOption->count() + options.timeoutOption->count() +
                             options.logDirOption->count() + given(options.ledgerOption) +
                             given(options.stationOption) >
                         0;
    NewValues values;
    // Refused values end the command with kExitUsage before the store is touched.
    if (changes && !check_values(options, context.settings(), values)) {
        return kExitUsage;
    }
    // Only a change needs an open store; without options the command goes on to show().
    if (changes && !context.store().isOpen()) {
        Context::complain("no settings store: set HOME, XDG_CONFIG_HOME or K40_CONFIG_DIR");
        return kExitFile;
    }
    int code = kExitOk;
    // store_port() already stores rate, timeout and frame size, so store_numbers() is not needed
    // beside it. If the port does not open, the code is no longer kExitOk and the later steps are
    // skipped.
    if (values.port) {
        code = store_port(context, *values.port, values);
    } else if (changes) {
        code = store_numbers(context, options, values);
    }
    if (code == kExitOk && options.logDirOption->count() > 0) {
        if (const std::string problem = app::store_log_folder(context.store(), options.logDir);
            !problem.empty()) {
            Context::complain(problem);
            code = kExitFile;
        }
    }
    // Ledger and station name are stored by the same call under different setting names; the table
    // points into options, which outlives the loop.
    const std::pair<const CLI::Option*, std::pair<const char*, const std::string*>> texts[] = {
        {options.ledgerOption, {ledger::kLedgerSetting, &options.ledger}},
        {options.stationOption, {ledger::kStationSetting, &options.station}},
    };
    // The first failure stops the rest, but values stored by earlier steps stay stored.
    for (const auto& [option, value] : texts) {
        if (code == kExitOk && given(option) > 0) {
            if (const std::string problem =
                    ledger::store_station_setting(context.store(), value.first, *value.second);
                !problem.empty()) {
                Context::complain(problem);
                code = kExitFile;
            }
        }
    }
    if (code == kExitOk) {
        show(context);
    }
    return code;
}

}  // namespace

void add_settings_command(CLI::App& app, Context& context, CommandResult& result) {
    // The parser writes into these strings after this function has returned, so the callback holds
    // a shared pointer that keeps them alive.
    auto options = std::make_shared<SettingsOptions>();
    auto* cmd = app.add_subcommand(
        "settings",
        "Show the stored settings; with options, check and store them as the Setting page does");
    options->portOption = cmd->add_option(
        "--port", options->port,
        "Store this port (COM1 to COM50 or a device path) after opening it at the rate, as Open "
        "port does, together with the rate, frame size and timeout");
    options->baudOption = cmd->add_option("--baud", options->baud,
                                          "Store the rate: 9600, 19200, 38400, 57600, 115200");
    // The range in this text is written out by hand; a change to kFrameSizeMin or kFrameSizeMax
    // must be repeated here, as for the timeout, rate and port texts.
    options->frameSizeOption = cmd->add_option("--frame-size", options->frameSize,
                                               "Store the maximum frame size, 1 to 9999");
    options->timeoutOption =
        cmd->add_option("--timeout", options->timeout, "Store the timeout, 1 to 500");
    options->logDirOption = cmd->add_option(
        "--log-dir", options->logDir,
        "Store the injection log folder (an existing folder; '' goes back to the default)");
    options->portOption->type_name("DEVICE");
    options->baudOption->type_name("RATE");
    options->frameSizeOption->type_name("N");
    options->timeoutOption->type_name("N");
    options->logDirOption->type_name("DIR");
    options->ledgerOption = cmd->add_option(
        "--ledger", options->ledger,
        "Store the key ledger: a file (made with ledger create) or a PostgreSQL URI or keyword "
        "string ('' goes back to the default file in the user's data folder)");
    options->stationOption = cmd->add_option(
        "--station", options->station,
        "Store the station name the ledger's records carry ('' goes back to the host name)");
    options->ledgerOption->type_name("LEDGER");
    options->stationOption->type_name("NAME");
    cmd->footer(
        "The options before \"settings\" are for one run; given after it they are stored.\n"
        "Examples:\n"
        "  k40ctl settings\n"
        "  k40ctl settings --port /dev/ttyUSB0 --baud 115200\n"
        "  k40ctl settings --frame-size 3500 --timeout 240 --log-dir ~/k40-logs");
    // context and result are captured by reference and must outlive the parsing that runs this
    // callback.
    cmd->callback([&context, &result, options] { result.code = settings(context, *options); });
}

}  // namespace k40::cli
