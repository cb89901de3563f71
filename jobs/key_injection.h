// One key injection as the DUKPT page runs it, printer after printer: the KSN and the key parts
// go into the task, the KSN is reserved (with a guard), the record goes into the day's injection
// log, the key is injected, and the record is taken back when the printer surely does not hold
// the key (nothing reached the line, or its refusal was read).
//
// No key reaches the printer unless its record is on the disk first (written and flushed), so the
// log holds every key a printer may hold: a full disk or an unwritable folder stops the
// injection before anything is sent. The log folder's lock is held only while a line is written
// or taken back, never during the exchange.
//
// Thread safety: uses the shared link state like every exchange; call it on one thread at a time,
// never beside another exchange. Blocks up to 5 s for the printer's answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keys/dukpt_task.h"
#include "keys/injection_guard.h"
#include "keys/injection_log.h"

namespace k40::keys {

/// The log header of the DUKPT page: "Device Serial Number", twelve blanks, "KSN", line feed.
std::string injection_log_header();
/// The log record of one injection: the serial number, eight blanks, the KSN, line feed.
std::string injection_log_record(const std::string& serial, const std::string& ksn);

enum class InjectOutcome {
    Injected,            ///< the printer took the key and the record is on the disk
    InjectFailed,        ///< no port open, nothing reached the line, or the printer refused the
                         ///< key; no record
    KeyUnconfirmed,      ///< the key went out but no reply, a lost line or an unreadable reply
                         ///< left it unknown whether the printer holds it: the record stays
    LogNotWritable,      ///< the record could not be written to the log: nothing was sent
    RecordNotWithdrawn,  ///< the printer did not take the key, and its record is still in the log
    GuardRefused,        ///< the guard (the key ledger) refused the attempt: nothing was sent
};

inline constexpr const char* kInjected = "Succeeded in injecting the key!";
inline constexpr const char* kInjectFailed = "Failed in injecting the key!";
inline constexpr const char* kLogFailed =
    "Failed in adding a record to log file!, please check whether the disk space is full!";
/// Said below kLogFailed: the record is written before the key is sent.
inline constexpr const char* kNothingSent = "Nothing was sent to the printer.";
/// Said below kInjectFailed when the key went out and the printer may hold it.
inline constexpr const char* kRecordKept =
    "The printer may hold the key (it did not say whether it took it): its record stays in the "
    "injection log and its KSN stays spent.";
/// Said below kInjectFailed when the record of the key could not be taken back.
inline constexpr const char* kRecordNotWithdrawn =
    "Its record could not be taken back from the injection log: its line (this serial number "
    "and KSN) names a key that the printer does not hold; remove that line by hand.";

/// Said first when the key ledger refused an injection; its reason and kNothingSent follow.
inline constexpr const char* kLedgerRefused = "The key ledger refused the injection.";
inline constexpr const char* kLedgerUnreachable = "Cannot reach the key ledger.";
inline constexpr const char* kLedgerUnusable = "The key ledger cannot be used.";
/// Said below the outcome when the ledger could not record how an injection ended.
inline constexpr const char* kLedgerNotCompleted =
    "The key ledger could not record how the injection ended; its KSN stays spent.";

/// The page's message of @p outcome.
const char* inject_message(InjectOutcome outcome);

/// The log folder @p folder (by default "../Log" of the working directory) as an absolute path.
std::string injection_log_folder(const std::string& folder = default_log_folder());

/// One injection: setKsn(@p ksn) and setKeyParts(@p part1, @p part2, @p type) on @p task; with no
/// port open InjectFailed; the day's log file of @p log's folder opened (made with its header
/// when missing; LogNotWritable, nothing sent); with a @p guard the attempt reserved (a refusal
/// writes and sends nothing: GuardRefused, guard->problem() says why); then the record
/// "<serial>        <ksn>" appended and flushed to disk (LogNotWritable, nothing sent, the
/// reservation released); then dukpt_inject. When it fails with nothing on the line or with the
/// printer's refusal the record is taken back (InjectFailed), or stays when that fails
/// (RecordNotWithdrawn); after no reply, a lost line or another answer it stays
/// (KeyUnconfirmed). After LogNotWritable or RecordNotWithdrawn, log.problem says why (the path
/// and the system's reason), to show below the message of the outcome. After the exchange the
/// guard learns its end (guard->problem() is set when that could not be recorded; the outcome
/// stays the exchange's).
/// The entries must have passed check_inject_entries.
InjectOutcome inject_and_log(DukptTask& task, InjectionLog& log, const std::string& serial,
                             const std::string& ksn, std::string_view part1, std::string_view part2,
                             KeyInputType type, InjectionGuard* guard = nullptr);

/// What k40ctl and the station say, a line each, after inject_and_log ended with @p outcome
/// (neither Injected nor GuardRefused): its message; for LogNotWritable then @p log_problem and
/// kNothingSent (the caller adds how to choose another folder); for KeyUnconfirmed then
/// kRecordKept; for RecordNotWithdrawn then kRecordNotWithdrawn and @p log_problem.
std::vector<std::string> inject_failure_lines(InjectOutcome outcome,
                                              const std::string& log_problem);

/// What k40ctl and the station say, a line each, when the key ledger refused an injection or
/// cannot be used, by the ledger's code @p ledger_code: kLedgerRefused for a refusal of the KSN
/// or the entry, kLedgerUnreachable for a server or file that could not be reached,
/// kLedgerUnusable otherwise (missing, locked, read-only, full); then @p problem, kNothingSent.
std::vector<std::string> ledger_refusal_lines(const std::string& problem, int ledger_code);

/// What became of an exchange: @p exchange_result is set_dukpt_down's result, @p lost_before
/// whether the line was already lost when the frame was to be written (nothing reached it), and
/// @p lost_after whether it is lost now.
InjectionEnd injection_end(int32_t exchange_result, bool lost_before, bool lost_after);

}  // namespace k40::keys
