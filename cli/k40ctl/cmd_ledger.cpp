// k40ctl ledger: a new ledger made (create), the key ledger's records (list, with filters, as a
// table, JSON or CSV), the records of the printers that stations took through their jobs
// (printers) and its check. Listing and checking only read: they never make or change a
// ledger.
#include <iostream>
#include <memory>
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "key_ledger.h"
#include "ledger_location.h"
#include "ledger_text.h"
#include "station_ledger.h"

namespace k40::cli {
namespace {

// Runs the four ledger subcommands: create, list, printers and check. add_ledger_commands binds
// the command line to one LedgerOptions, and the chosen subcommand's callback passes it, where
// needed, to its handler, whose return value becomes result.code. list, printers and check get
// their ledger from open_in_use, which opens it read-only and has already complained when it
// returns null. Records go to standard output through a formatter picked by the json and csv
// flags, a table being the fallback. create alone opens a ledger for creation, and only after a
// read-only attempt reported it missing.
struct LedgerOptions {
    std::string newLocation;  ///< create's LOCATION; empty: the ledger in use
    ledger::ListFilter filter;
    bool json = false;
    bool csv = false;
};

// Opens the ledger in use to be read. @return null after saying why.
std::unique_ptr<ledger::KeyLedger> open_in_use(Context& context) {
    context.routeLibraryOutput();
    ledger::OpenedLedger opened =
        ledger::open_ledger(context.ledgerLocation().location, ledger::LedgerOpening::ReadOnly);
    if (!opened.status.ok()) {
        Context::complain(opened.status.message);
        return nullptr;
    }
    // The move is needed because opened.ledger is a member of a local, not a local itself: it
    // would not be moved implicitly, and a unique_ptr cannot be copied.
    return std::move(opened.ledger);
}

// Makes a new ledger at the given location, else at the one in use; a ledger already there is
// left as it is.
int create(Context& context, const LedgerOptions& options) {
    context.routeLibraryOutput();
    // An explicit LOCATION wins over the ledger in use, and with LOCATION given the ledger in use
    // is not looked up here.
    const std::string location =
        options.newLocation.empty() ? context.ledgerLocation().location : options.newLocation;
    // The texts built here name the ledger by this form, since the raw location may be a
    // PostgreSQL connection string that holds a password. Use it for new messages too.
    const std::string shown = ledger::redact_location(location);
    // Trying read-only first is what leaves an existing ledger alone: success here ends the
    // command with kExitOk before anything is opened for creation.
    ledger::OpenedLedger opened = ledger::open_ledger(location, ledger::LedgerOpening::ReadOnly);
    if (opened.status.ok()) {
        std::cout << "The key ledger " << shown << " exists already; it was left as it is.\n";
        return kExitOk;
    }
    // Creation follows this one code. With another failure, such as a ledger that is there but
    // cannot be opened, the first status stays in opened and is reported below.
    if (opened.status.code == ledger::kLedgerMissing) {
        opened = ledger::open_ledger(location, ledger::LedgerOpening::Create);
    }
    // Reached by both routes: a read-only open that failed for another reason, and a creation that
    // failed.
    if (!opened.status.ok()) {
        Context::complain("Cannot make the key ledger " + shown + ".");
        Context::complain(opened.status.message);
        return kExitLedger;
    }
    std::cout << "Made the key ledger " << shown << ".\n";
    return kExitOk;
}

// Lets the ledger apply the filter, then writes the whole result in one format. Nothing reaches
// standard output unless both the open and the query succeeded, so redirected CSV or JSON is not
// mixed with a complaint.
int list(Context& context, const LedgerOptions& options) {
    const std::unique_ptr<ledger::KeyLedger> keyLedger = open_in_use(context);
    if (!keyLedger) {
        return kExitLedger;
    }
    const ledger::RecordList records = keyLedger->list(options.filter);
    if (!records.status.ok()) {
        Context::complain(records.status.message);
        // Filter texts are not checked while the command line is parsed; the ledger judges them.
        // Its bad-input code therefore counts as a usage error, and other failures as ledger
        // errors.
        return records.status.code == ledger::kLedgerBadInput ? kExitUsage : kExitLedger;
    }
    if (options.json) {
        std::cout << ledger::records_json(records.records);
    } else if (options.csv) {
        std::cout << ledger::records_csv(records.records);
    } else {
        std::cout << ledger::records_table(records.records);
    }
    return kExitOk;
}

// Works as list does, on the printer records. It receives the same filter type, but this
// subcommand binds just day and serial, so ksn and result keep their defaults.
int printers(Context& context, const LedgerOptions& options) {
    const std::unique_ptr<ledger::KeyLedger> keyLedger = open_in_use(context);
    if (!keyLedger) {
        return kExitLedger;
    }
    const ledger::PrinterList records = keyLedger->list_printers(options.filter);
    if (!records.status.ok()) {
        Context::complain(records.status.message);
        return records.status.code == ledger::kLedgerBadInput ? kExitUsage : kExitLedger;
    }
    if (options.json) {
        std::cout << ledger::printers_json(records.records);
    } else if (options.csv) {
        std::cout << ledger::printers_csv(records.records);
    } else {
        std::cout << ledger::printers_table(records.records);
    }
    return kExitOk;
}

// Tells two outcomes apart: a check that could not be carried out gives kExitLedger and no report,
// while one that ran prints its report whether or not it passed.
int check(Context& context) {
    const std::unique_ptr<ledger::KeyLedger> keyLedger = open_in_use(context);
    if (!keyLedger) {
        return kExitLedger;
    }
    const ledger::LedgerCheck checked = keyLedger->check();
    if (!checked.status.ok()) {
        Context::complain(checked.status.message);
        return kExitLedger;
    }
    std::cout << ledger::check_report(checked);
    // A script can rely on the exit code without reading the report: kExitLedgerUnsound means the
    // check ran and found problems.
    return checked.passed() ? kExitOk : kExitLedgerUnsound;
}

}  // namespace

void add_ledger_commands(CLI::App& app, Context& context, CommandResult& result) {
    auto* group =
        app.add_subcommand("ledger", "The key ledger: a new one, its records, printers and check");
    // Exactly one subcommand must be named, so a bare "k40ctl ledger" is a parse error, and list
    // and printers cannot both run on the shared options.
    group->require_subcommand(1);
    group->footer(
        "The ledger: --ledger, else $K40_LEDGER, else the stored one (k40ctl settings\n"
        "--ledger), else key-ledger.sqlite3 in the user's data folder. Only that default\n"
        "file is made without asking; any other ledger is made with ledger create.\n"
        "Examples:\n  k40ctl ledger list --day 2025-03-07\n  k40ctl ledger printers --day "
        "2026-12-18\n  k40ctl ledger check");
    // CLI11 writes into these fields while parsing, after this function has returned. The
    // callbacks' shared_ptr copies keep them alive until then; context and result are held by
    // reference, so the caller must keep both past the parse.
    auto options = std::make_shared<LedgerOptions>();

    auto* createCmd = group->add_subcommand("create", "Make a new, empty key ledger");
    createCmd
        ->add_option("LOCATION", options->newLocation,
                     "A file path or a PostgreSQL connection; default: the ledger in use")
        ->type_name("LOCATION");
    createCmd->footer(
        "A file ledger is made with its folders, for its owner only; on a PostgreSQL server\n"
        "the database must exist, and its tables are made. A ledger already there is left as\n"
        "it is. A file on a network share (NFS, SMB/CIFS) is refused: share one ledger\n"
        "through PostgreSQL instead.\n"
        "Examples:\n  k40ctl ledger create /srv/k40/line-2.sqlite3\n"
        "  k40ctl ledger create 'postgresql://k40@db.example/k40ledger'");
    createCmd->callback([&context, &result, options] { result.code = create(context, *options); });

    auto* listCmd = group->add_subcommand("list", "The injection records, oldest first");
    listCmd->add_option("--day", options->filter.day, "Only this UTC day")->type_name("YYYY-MM-DD");
    listCmd->add_option("--ksn", options->filter.ksn, "Only the KSNs of this device KSN")
        ->type_name("KSN");
    listCmd->add_option("--serial", options->filter.serial, "Only this device serial number")
        ->type_name("SERIAL");
    listCmd
        ->add_option("--result", options->filter.result,
                     "Only this result: reserved, accepted, refused, no reply, line lost, "
                     "not sent")
        ->type_name("RESULT");
    auto* json = listCmd->add_flag("--json", options->json, "A JSON array, one object a record");
    // The exclusion makes --json with --csv a parse error, so the order in which list tests the
    // two flags does not matter.
    listCmd->add_flag("--csv", options->csv, "CSV with a header line")->excludes(json);
    listCmd->footer(
        "Examples:\n  k40ctl ledger list --serial K40-0001\n"
        "  k40ctl ledger list --result \"no reply\" --csv > no-reply.csv");
    listCmd->callback([&context, &result, options] { result.code = list(context, *options); });

    auto* printersCmd = group->add_subcommand(
        "printers", "The printers that stations took through their jobs, oldest first");
    // Binds the same filter fields as list's options; that is harmless because one run parses one
    // of the two subcommands.
    printersCmd->add_option("--day", options->filter.day, "Only the jobs that ended this UTC day")
        ->type_name("YYYY-MM-DD");
    printersCmd->add_option("--serial", options->filter.serial, "Only this printer serial number")
        ->type_name("SERIAL");
    auto* printersJson =
        printersCmd->add_flag("--json", options->json, "A JSON array, one object a printer");
    printersCmd->add_flag("--csv", options->csv, "CSV with a header line")->excludes(printersJson);
    printersCmd->footer(
        "One record per printer: station, port, serial number, operator, start and end\n"
        "(UTC), the firmware files written with their SHA-256 (the table shows the first 16\n"
        "digits, CSV and JSON all 64), the KSN and IPEK check value when a key was injected,\n"
        "the result and why it failed or stopped.\n"
        "Examples:\n  k40ctl ledger printers --day 2026-12-18\n"
        "  k40ctl ledger printers --serial K40-0001 --csv > K40-0001.csv");
    printersCmd->callback(
        [&context, &result, options] { result.code = printers(context, *options); });

    auto* checkCmd = group->add_subcommand(
        "check", "Check the ledger: no KSN spent twice for one key, no missing record");
    checkCmd->footer(
        "Exit status 0 when the ledger is sound, 7 when the check found problems (listed),\n"
        "6 when the ledger cannot be opened.\n"
        "Example:\n  k40ctl --ledger postgresql://k40@db.example/k40ledger ledger check");
    checkCmd->callback([&context, &result] { result.code = check(context); });
}

}  // namespace k40::cli
