// k40ctl dukpt: the DUKPT page on the command line: inject, enable, disable, test, kcv.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "crypto/secure_memory.h"
#include "dukpt_entries.h"
#include "exit_codes.h"
#include "guarded_injection.h"
#include "key_file.h"
#include "key_injection.h"
#include "key_parts.h"
#include "keys/dukpt_task.h"
#include "keys/injection_log.h"
#include "keys/key_operations.h"
#include "log_folder.h"
#include "os_user.h"
#include "request_checks.h"

namespace k40::cli {
namespace {

using keys::KeyInputType;

// One instance is shared by inject, test and kcv: CLI11 writes the parsed values into these
// fields, and the chosen command's callback reads them afterwards. The operator's default is read
// from the system when the commands are registered, before parsing, so --operator overwrites it.
struct DukptOptions {
    std::string serial;
    std::string ksn;
    std::string type = "ipek";
    std::string keyFile;
    std::string operatorName = app::os_user_name();
    bool repeat = false;
    bool nextKsn = false;
};

// Whatever is not "bdk" counts as an initial key. That is sound because --type is required and
// limited to the two words in add_key_options; a third type would need a case here and in
// type_label.
KeyInputType input_type(const DukptOptions& options) {
    return options.type == "bdk" ? KeyInputType::Bdk : KeyInputType::Ipek;
}

std::string type_label(const DukptOptions& options) {
    return options.type == "bdk" ? "BDK" : "IPEK";
}

// Shows the check values of both parts, of the combined key and, for a BDK with a KSN, of the
// initial key derived for that KSN.
void show_check_values(Context& context, const KeyParts& parts, const DukptOptions& options) {
    context.say(check_value_lines(parts, type_label(options), options.ksn));
}

// Needs neither key nor port, so the callers run it before read_key_parts: a mistyped KSN is
// refused before anyone has to type key parts.
int check_ksn(const std::string& ksn) {
    if (!keys::validate_ksn_text(ksn)) {
        Context::complain(keys::kKsnFormatMessage);
        return kExitUsage;
    }
    return kExitOk;
}

// Says @p lines on the error stream, a line each.
void complain_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        Context::complain(line);
    }
}

// One injection by the shared flow (day-log record, ledger reservation, key, result); with
// --next-ksn the first that the ledger has not spent, and says which the first time (@p announce).
// @p ksn becomes the next printer's KSN. @return an exit code.
int inject_one(Context& context, keys::GuardedInjection& injection, const KeyParts& parts,
               const DukptOptions& options, const std::string& serial, std::string& ksn,
               bool announce) {
    // Under Given the KSN goes in as it stands; under FirstUnspent it is the starting point of the
    // search, and report.ksn names the one picked.
    const keys::KsnRule rule = options.nextKsn ? keys::KsnRule::FirstUnspent : keys::KsnRule::Given;
    const keys::InjectionReport report =
        injection.inject({serial, ksn, rule, parts.part1(), parts.part2(), input_type(options)});
    // Comes before the outcome is looked at, so the chosen KSN is told even when the injection
    // then fails. An empty report.ksn prints nothing.
    if (announce && options.nextKsn && !report.ksn.empty()) {
        context.say("KSN: " + report.ksn + "\n");
    }
    // A refusal by the ledger is told apart first, because it has its own exit code: nothing was
    // sent, unlike a printer failure.
    if (report.outcome == keys::InjectOutcome::GuardRefused) {
        complain_lines(report.lines);
        return kExitLedger;
    }
    // The ledger's note is printed for each remaining outcome, a successful injection included.
    complain_lines(report.ledgerNote);
    if (report.outcome != keys::InjectOutcome::Injected) {
        complain_lines(report.lines);
        // These two outcomes count as the printer's; the others left at this point end as a file
        // error, and an unwritable log also gets a hint about the log folder.
        if (report.outcome == keys::InjectOutcome::InjectFailed ||
            report.outcome == keys::InjectOutcome::KeyUnconfirmed) {
            return kExitPrinter;
        }
        if (report.outcome == keys::InjectOutcome::LogNotWritable) {
            Context::complain(app::log_folder_hint(false));
        }
        return kExitFile;
    }
    // The key is already in the printer, so trouble with the next KSN is reported without turning
    // the result into a failure.
    if (!report.nextKsnProblem.empty()) {
        Context::complain(report.nextKsnProblem);
    }
    // Written back after a success and on no other path, so a failed injection leaves the caller's
    // KSN as it was.
    ksn = report.nextKsn;
    context.say(std::string(keys::kInjected) + "\nNext KSN: " + ksn + "\n");
    return kExitOk;
}

// @return true when @p serial may go into the injection log; else says why.
bool serial_acceptable(const std::string& serial) {
    const char* message = keys::serial_number_message(serial);
    // A null message means the serial number is accepted. Otherwise a trailing newline is cut,
    // since complain already gives each text its own line.
    if (message != nullptr) {
        std::string text = message;
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        Context::complain(text);
    }
    return message == nullptr;
}

// The next serial number for --repeat (a scanner may type it); a refused one is asked again.
// @return false at an empty line or the end of the input.
bool next_serial(std::string& serial) {
    for (;;) {
        // The prompt goes to the error stream, which keeps the standard output free for results
        // when it is redirected.
        std::cerr << "Device serial number (empty line ends): " << std::flush;
        if (!std::getline(std::cin, serial)) {
            return false;
        }
        if (!serial.empty() && serial.back() == '\r') {
            serial.pop_back();  // a CR LF line end
        }
        // Tested after the CR is cut: an empty line from a CR LF source arrives as "\r" and must
        // still end the loop.
        if (serial.empty()) {
            return false;
        }
        if (serial_acceptable(serial)) {
            return true;
        }
    }
}

// Runs the checks that need no secret first, then reads the key parts, and opens the port last. A
// wrong serial number, operator or KSN thus ends the command before key entry, and bad key parts
// end it before the printer is touched.
int inject(Context& context, const DukptOptions& options) {
    context.routeLibraryOutput();
    if (!serial_acceptable(options.serial)) {
        return kExitUsage;
    }
    if (const std::string problem = ledger::operator_name_problem(options.operatorName);
        !problem.empty()) {
        Context::complain(problem);
        return kExitUsage;
    }
    int code = check_ksn(options.ksn);
    KeyParts parts;
    // The short circuit matters: read_key_parts, which may prompt, does not run when the KSN was
    // refused, and code then still holds the KSN's error.
    if (code != kExitOk ||
        (code = read_key_parts(options.keyFile, type_label(options), parts)) != kExitOk) {
        return code;
    }
    // Shown before the port is opened, so the check values are on the screen before any key is
    // sent.
    show_check_values(context, parts, options);
    if ((code = context.openPort()) != kExitOk) {
        return code;
    }
    std::string ksn = options.ksn;
    ledger::InjectionSite site = context.injectionSite();
    // Replaces whatever operator the context's site carries with the name checked above, so the
    // ledger records that one.
    site.operatorName = options.operatorName;
    // One object serves the first injection and all repeats, with the same site and log folder.
    keys::GuardedInjection injection(site, context.logFolder().folder);
    std::string serial = options.serial;
    code = inject_one(context, injection, parts, options, serial, ksn, true);
    // The order of the conditions keeps a failure from asking for another serial number: the loop
    // ends and its code is returned. For example, --serial K40-0001, then K40-0002 typed, then an
    // empty line gives two injections and kExitOk. The KSN carries over because inject_one updates
    // it in place.
    while (code == kExitOk && options.repeat && next_serial(serial)) {
        code = inject_one(context, injection, parts, options, serial, ksn, false);
    }
    return code;
}

// Needs no key parts or KSN, just an open port. dukpt_enable returns 0 for success, and the second
// argument of encryption_switch_message selects the success or failure wording.
int switch_encryption(Context& context, bool on) {
    const int opened = context.openPort();
    if (opened != kExitOk) {
        return opened;
    }
    if (keys::dukpt_enable(on ? "1" : "0") != 0) {
        Context::complain(keys::encryption_switch_message(on, false));
        return kExitPrinter;
    }
    context.say(keys::encryption_switch_message(on, true) + "\n");
    return kExitOk;
}

// Reads the key parts before opening the port, as inject does, then hands them to the task that
// decrypts the swipe. A failed read prints no track at all and ends as a printer error.
int test_read(Context& context, const DukptOptions& options) {
    context.routeLibraryOutput();
    KeyParts parts;
    int code = read_key_parts(options.keyFile, type_label(options), parts);
    if (code != kExitOk || (code = context.openPort()) != kExitOk) {
        return code;
    }
    crypto::Secure<keys::DukptTask> task;
    task->setKeyParts(parts.part1(), parts.part2(), input_type(options));
    auto display = std::make_unique<keys::MsrDisplayBuffer>();
    *display = {};
    if (!task->readCardForDisplay(*display)) {
        Context::complain(keys::kReadFailed);
        return kExitPrinter;
    }
    // The buffer counts tracks from 0 and the output from 1, so track[0] is printed as Track 1.
    for (int t = 0; t < 3; ++t) {
        std::cout << "Track " << t + 1 << ": " << display->track[t] << "\n";
    }
    return kExitOk;
}

// Works without a printer: the port is never opened.
int check_values(Context& context, const DukptOptions& options) {
    context.routeLibraryOutput();
    // The KSN is optional for kcv, so an empty one skips the check. One that is given must be well
    // formed, even with --type ipek.
    int code = options.ksn.empty() ? kExitOk : check_ksn(options.ksn);
    KeyParts parts;
    if (code != kExitOk ||
        (code = read_key_parts(options.keyFile, type_label(options), parts)) != kExitOk) {
        return code;
    }
    show_check_values(context, parts, options);
    return kExitOk;
}

// CLI11 keeps references to these fields and fills them during parsing, so options must outlive
// the app's parse.
void add_key_options(CLI::App* cmd, DukptOptions& options) {
    cmd->add_option("--type", options.type,
                    "ipek: the parts make the initial key; bdk: a base derivation key")
        ->required()
        ->check(CLI::IsMember({"ipek", "bdk"}));
    cmd->add_option("--key-file", options.keyFile,
                    "Two lines, Part1 and Part2, 32 hex digits each; - for the standard input. "
                    "Without it: prompts without echo, each part typed twice")
        ->type_name("FILE");
}

}  // namespace

void add_dukpt_commands(CLI::App& app, Context& context, CommandResult& result) {
    auto* dukpt = app.add_subcommand("dukpt", "DUKPT key: inject, enable, disable, test, kcv");
    // Exactly one subcommand must be given; a bare "k40ctl dukpt" is a usage error.
    dukpt->require_subcommand(1);
    dukpt->footer("Examples:\n  k40ctl dukpt inject --help\n  k40ctl --simulate dukpt enable");
    // The callbacks copy this pointer, which keeps the fields bound to the options alive after
    // this function returns. Context and result are captured by reference instead, so the caller
    // must keep them alive until parsing is over.
    auto options = std::make_shared<DukptOptions>();

    auto* inject_cmd = dukpt->add_subcommand(
        "inject", "Inject the initial key and KSN, log it, print the next KSN");
    // The transform runs during parsing, so the serial number is already native text when
    // serial_acceptable sees it.
    inject_cmd->add_option("--serial", options->serial, "Device serial number")
        ->required()
        ->transform(native_value());
    inject_cmd->add_option("--ksn", options->ksn, "KSN, 20 hex digits (FFFF..., counter bits zero)")
        ->required();
    add_key_options(inject_cmd, *options);
    inject_cmd->add_flag(
        "--repeat", options->repeat,
        "Then ask for the next serial number (a scanner may type it) and inject with "
        "the next KSN, until an empty line");
    inject_cmd
        ->add_option("--operator", options->operatorName,
                     "Who injects, as the key ledger records it; default: the login name")
        ->type_name("NAME")
        ->transform(native_value());
    inject_cmd->add_flag("--next-ksn", options->nextKsn,
                         "Inject the first KSN at or after --ksn that the key ledger has not "
                         "spent for this key, and print which");
    inject_cmd->footer(
        "Each injection is recorded in YYYYMMDD.txt of the log folder: --log-dir, else\n"
        "$K40_LOG_DIR, else the stored one (k40ctl settings --log-dir), else ../Log/ where\n"
        "it can be written, else the user's data folder (k40ctl settings shows which).\n"
        "The key ledger (--ledger, $K40_LEDGER, k40ctl settings --ledger, else\n"
        "key-ledger.sqlite3 in the user's data folder) holds each KSN before it is sent and\n"
        "refuses one already spent for the key (exit 6, nothing sent). Each record names\n"
        "the operator: --operator, else the login name.\n"
        "Key material is never printed.\n"
        "Examples:\n  k40ctl -p /dev/ttyUSB0 dukpt inject --serial K40-0001 --ksn "
        "FFFF9876543210E00000 --type ipek\n"
        "  k40ctl --simulate dukpt inject --serial SN1 --ksn FFFF9876543210E00000 --type bdk "
        "--key-file parts.txt");
    inject_cmd->callback([&context, &result, options] { result.code = inject(context, *options); });

    auto* enable = dukpt->add_subcommand("enable", "Switch the printer's card encryption on");
    enable->footer("Example:\n  k40ctl -p /dev/ttyUSB0 dukpt enable");
    enable->callback([&context, &result] { result.code = switch_encryption(context, true); });
    auto* disable = dukpt->add_subcommand("disable", "Switch the printer's card encryption off");
    disable->footer("Example:\n  k40ctl -p /dev/ttyUSB0 dukpt disable");
    disable->callback([&context, &result] { result.code = switch_encryption(context, false); });

    auto* test =
        dukpt->add_subcommand("test", "Read an encrypted swipe and print the decrypted tracks");
    add_key_options(test, *options);
    test->footer("Example:\n  k40ctl -p /dev/ttyUSB0 dukpt test --type ipek --key-file parts.txt");
    test->callback([&context, &result, options] { result.code = test_read(context, *options); });

    auto* kcv = dukpt->add_subcommand("kcv", "Print the key check values of the parts and the key");
    add_key_options(kcv, *options);
    // Binds the same field as inject's --ksn but without required(), which is why check_values has
    // to allow an empty KSN.
    kcv->add_option("--ksn", options->ksn,
                    "With --type bdk: also the check value of the IPEK for this KSN");
    kcv->footer(
        "Example:\n  k40ctl dukpt kcv --type bdk --ksn FFFF9876543210E00000 --key-file parts.txt");
    kcv->callback([&context, &result, options] { result.code = check_values(context, *options); });
}

}  // namespace k40::cli
