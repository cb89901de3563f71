#include "key_ledger.h"

#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "files/file_io.h"
#include "keys/ksn_rules.h"
#include "ledger_ksn.h"
#include "ledger_location.h"
#include "log_folder.h"
#include "postgres_store.h"
#include "request_checks.h"
#include "sqlite_store.h"

namespace k40::ledger {

namespace {

/// The page's KSN steps move characters 11 to 15 only: every candidate shares the first ten.
constexpr size_t kFixedKsnDigits = 10;
/// Characters 11 to 15 step by 2 within five digits: this many device KSNs before they wrap.
constexpr int kDeviceKsnCount = 1 << 19;

/// "2025-01-31 12:34:56 UTC" from "2025-01-31T12:34:56Z".
std::string shown_time(std::string time) {
    if (time.size() == 20 && time[10] == 'T' && time[19] == 'Z') {
        time[10] = ' ';
        time.replace(19, 1, " UTC");
    }
    return time;
}

std::string key_words(KeyInputType type, const std::string& kcv) {
    return std::string("the ") + input_type_text(type) + " with check value " + kcv;
}

/// "entered as the BDK with check value 08D7B4, station bench-1, serial number "SN-1"".
std::string entered_words(const LedgerRecord& record) {
    return "entered as " + key_words(record.inputType, record.keyKcv) + ", station " +
           record.station + ", serial number \"" + record.serial + "\"";
}

LedgerStatus bad_input(const std::string& text) {
    return {kLedgerBadInput, text};
}

/// Before record @p number, whose predecessor should be @p expected - 1: the numbers missing
/// between them into @p problems ("Record number 2 is missing."); @p expected moves past it.
void note_gap(const std::string& kind, int64_t& expected, int64_t number,
              std::vector<std::string>& problems) {
    if (number > expected) {
        problems.push_back(number == expected + 1
                               ? kind + " number " + std::to_string(expected) + " is missing."
                               : kind + " numbers " + std::to_string(expected) + " to " +
                                     std::to_string(number - 1) + " are missing.");
    }
    expected = number + 1;
}

}  // namespace

bool is_default_ledger(const std::string& location) {
    if (is_postgres_location(location)) {
        return false;
    }
    const std::string data_folder = app::user_data_folder();
    if (data_folder.empty()) {
        return false;
    }
    std::error_code error;
    const std::filesystem::path given = std::filesystem::absolute(files::fs_path(location), error);
    const std::filesystem::path standard =
        std::filesystem::absolute(files::fs_path(default_ledger_location(data_folder)), error);
    return !error && given.lexically_normal() == standard.lexically_normal();
}

OpenedLedger open_ledger(const std::string& location, LedgerOpening opening, int lock_wait_ms) {
    OpenedLedger opened;
    if (location.empty()) {
        opened.status = bad_input("No key ledger is named (an empty location).");
        return opened;
    }
    // The default ledger is made at its first use; any other must be made when asked for, so
    // that a mistyped name never starts an empty ledger where every KSN is unspent again.
    if (opening == LedgerOpening::Existing && is_default_ledger(location)) {
        opening = LedgerOpening::Create;
    }
    std::unique_ptr<LedgerStore> store =
        is_postgres_location(location)
            ? open_postgres_store(location, opening, lock_wait_ms, opened.status)
            : open_sqlite_store(location, opening, lock_wait_ms, opened.status);
    if (store) {
        opened.ledger = std::make_unique<KeyLedger>(std::move(store), redact_location(location));
    }
    return opened;
}

KeyLedger::KeyLedger(std::unique_ptr<LedgerStore> store, std::string shown_location)
    : store_(std::move(store)), shown_(std::move(shown_location)) {}

Reservation KeyLedger::reserve(const ReservationRequest& request) {
    Reservation reservation;
    reservation.status = check_reservation_request(request);
    if (!reservation.status.ok()) {
        return reservation;
    }
    LedgerRecord record;
    record.timeUtc = utc_now_text();
    record.station = request.station;
    record.port = request.port;
    record.serial = request.serial;
    record.ksn = upper_text(request.ksn);
    record.initialKsn = initial_ksn_text(request.ksn);
    record.inputType = request.inputType;
    record.keyKcv = upper_text(request.keyKcv);
    record.ipekKcv = upper_text(request.ipekKcv);
    record.version = request.version;
    record.operatorName = request.operatorName;
    reservation.status = store_->reserve(record, reservation.id, reservation.priorUse);
    if (reservation.status.ok() && reservation.priorUse) {
        reservation.status = {kLedgerKsnSpent, spent_message(record, *reservation.priorUse)};
        reservation.id = 0;
    }
    return reservation;
}

LedgerStatus KeyLedger::complete(int64_t id, InjectionResult result, int code) {
    if (result == InjectionResult::Reserved) {
        return bad_input("A reservation is completed with a result, not \"reserved\".");
    }
    return store_->complete(id, result, code);
}

NextKsn KeyLedger::next_unspent_ksn(KeyInputType type, const std::string& key_kcv,
                                    const std::string& start_ksn) {
    NextKsn next;
    if (!keys::validate_ksn_text(start_ksn)) {
        next.status = bad_input(keys::kKsnFormatMessage);
        return next;
    }
    if (!is_check_value_text(key_kcv)) {
        next.status = bad_input("The key check value is not 1 to 32 hexadecimal digits.");
        return next;
    }
    const std::string start = upper_text(start_ksn);
    std::vector<std::string> spent_list;
    next.status = store_->spent_initial_ksns(type, upper_text(key_kcv),
                                             start.substr(0, kFixedKsnDigits), spent_list);
    if (!next.status.ok()) {
        return next;
    }
    const std::set<std::string> spent(spent_list.begin(), spent_list.end());
    std::string candidate = keys::next_ksn_text(start);
    for (int step = 0; step < kDeviceKsnCount && candidate != start; ++step) {
        if (spent.count(candidate) == 0) {
            next.ksn = candidate;
            return next;
        }
        candidate = keys::next_ksn_text(candidate);
    }
    next.status = {kLedgerExhausted, "Every device KSN after " + start + " is spent for " +
                                         key_words(type, upper_text(key_kcv)) + "."};
    return next;
}

RecordList KeyLedger::list(const ListFilter& filter) {
    RecordList list;
    if (!filter.day.empty() && !is_day_text(filter.day)) {
        list.status = bad_input("The day \"" + filter.day + "\" is not of the form YYYY-MM-DD.");
    } else if (!filter.ksn.empty() && !is_ksn_text(filter.ksn)) {
        list.status = bad_input("The KSN \"" + filter.ksn + "\" is not 20 hexadecimal digits.");
    } else if (!filter.result.empty() && !result_from_text(filter.result)) {
        list.status = bad_input("The result \"" + filter.result +
                                "\" is none of reserved, accepted, refused, no reply, line lost, "
                                "not sent.");
    } else {
        list.status = store_->records(filter, list.records);
    }
    return list;
}

PrinterRecordWrite KeyLedger::record_printer(const PrinterRecordRequest& request) {
    PrinterRecordWrite write;
    write.status = check_printer_request(request);
    if (write.status.ok()) {
        PrinterRecord record = printer_record_of(request);
        record.timeUtc = utc_now_text();
        write.status = store_->record_printer(record, write.id);
    }
    return write;
}

PrinterList KeyLedger::list_printers(const ListFilter& filter) {
    PrinterList list;
    if (!filter.day.empty() && !is_day_text(filter.day)) {
        list.status = bad_input("The day \"" + filter.day + "\" is not of the form YYYY-MM-DD.");
    } else if (!filter.ksn.empty() || !filter.result.empty()) {
        list.status = bad_input("Printer records are chosen by day and serial number only.");
    } else {
        list.status = store_->printers(filter, list.records);
    }
    return list;
}

LedgerCheck KeyLedger::check() {
    LedgerCheck check;
    RecordList all = list();
    check.status = all.status;
    if (!check.status.ok()) {
        return check;
    }
    check.records = static_cast<int64_t>(all.records.size());
    std::map<std::pair<std::string, std::string>, int64_t> first_use;
    std::map<std::pair<std::string, std::string>, LedgerRecord> first_initial_key;
    int64_t expected = 1;
    for (const LedgerRecord& record : all.records) {
        const std::string number = std::to_string(record.record);
        note_gap("Record", expected, record.record, check.problems);
        if (!is_ksn_text(record.ksn) || initial_ksn_text(record.ksn) != record.initialKsn) {
            check.problems.push_back("Record " + number + ": its initial KSN " + record.initialKsn +
                                     " is not that of its KSN " + record.ksn + ".");
        }
        if (record.result == InjectionResult::Reserved) {
            check.notes.push_back("Record " + number + " (KSN " + record.ksn + ", station " +
                                  record.station + ", port " + record.port + ", serial number \"" +
                                  record.serial +
                                  "\") never got a result: its program stopped during the "
                                  "injection. The KSN stays spent.");
        }
        if (record.result == InjectionResult::NotSent) {
            continue;
        }
        const auto key =
            std::make_pair(std::string(input_type_text(record.inputType)) + " " + record.keyKcv,
                           record.initialKsn);
        const auto [use, first] = first_use.emplace(key, record.record);
        const auto [key_use, first_key] =
            first_initial_key.emplace(std::make_pair(record.ipekKcv, record.initialKsn), record);
        if (!first) {
            check.problems.push_back("Initial KSN " + record.initialKsn + " is spent twice for " +
                                     key_words(record.inputType, record.keyKcv) + ": records " +
                                     std::to_string(use->second) + " and " + number + ".");
        } else if (!first_key) {
            const LedgerRecord& prior = key_use->second;
            check.problems.push_back("Initial KSN " + record.initialKsn +
                                     " with the initial key of check value " + record.ipekKcv +
                                     " is in two printers: records " +
                                     std::to_string(prior.record) + " (" + entered_words(prior) +
                                     ") and " + number + " (" + entered_words(record) + ").");
        }
    }
    const PrinterList printers = list_printers();
    check.status = printers.status;
    check.printers = static_cast<int64_t>(printers.records.size());
    int64_t next_printer = 1;
    for (const PrinterRecord& printer : printers.records) {
        note_gap("Printer record", next_printer, printer.record, check.problems);
    }
    return check;
}

std::string spent_message(const LedgerRecord& wanted, const LedgerRecord& prior) {
    const std::string& ksn = wanted.ksn;
    const bool same_entry = prior.inputType == wanted.inputType && prior.keyKcv == wanted.keyKcv;
    std::string text = "The KSN " + ksn + " is already spent for ";
    text += same_entry ? key_words(prior.inputType, prior.keyKcv)
                       : "the initial key with check value " + prior.ipekKcv + " (entered as " +
                             key_words(prior.inputType, prior.keyKcv) + ")";
    text += ": ";
    text += prior.ksn == ksn ? "it" : "its initial KSN (as " + prior.ksn + ")";
    text += " was sent on " + shown_time(prior.timeUtc) + " by station " + prior.station +
            ", port " + prior.port + ", for serial number \"" + prior.serial +
            "\" (ledger record " + std::to_string(prior.record) + ", " +
            (prior.result == InjectionResult::Reserved ? std::string("no result recorded")
                                                       : result_text(prior.result)) +
            "). Two printers with one KSN under one key hold the same key: use another KSN.";
    return text;
}

std::string check_report(const LedgerCheck& check) {
    if (!check.status.ok()) {
        return check.status.message + "\n";
    }
    std::string report = std::to_string(check.records) + " records; ";
    if (check.printers > 0) {
        report.insert(report.size() - 2,
                      ", " + std::to_string(check.printers) + " printer records");
    }
    report += check.problems.empty() ? "no KSN spent twice, no gap in the record numbers.\n"
                                     : std::to_string(check.problems.size()) + " problem(s):\n";
    for (const std::string& problem : check.problems) {
        report += "  " + problem + "\n";
    }
    for (const std::string& note : check.notes) {
        report += "  Note: " + note + "\n";
    }
    return report;
}

}  // namespace k40::ledger
