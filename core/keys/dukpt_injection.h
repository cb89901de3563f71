// One key injection as the DUKPT page runs it, printer after printer: the KSN and the key parts
// go into the task, the day's injection log is made ready, the key is injected, the record is
// appended.
//
// The log is made ready before the key is sent: a printer must never hold a key of which the log
// has no record because the log could not be written.
//
// Thread safety: uses the shared link state like every exchange; call it on one thread at a time,
// never beside another exchange. Blocks up to 5 s for the printer's answer.
#pragma once

#include <string>
#include <string_view>

#include "keys/DUKPT_Task.h"
#include "keys/injection_log.h"

namespace k40::keys {

enum class InjectOutcome {
    Injected,        ///< the printer took the key and the record is on the disk
    InjectFailed,    ///< no port open, or the printer did not take the key; no record
    LogNotWritable,  ///< the day's log file cannot be written: nothing was sent
    RecordFailed,    ///< the printer took the key but the record could not be appended
};

inline constexpr const char* kInjected = "Succeeded in injecting the key!";
inline constexpr const char* kInjectFailed = "Failed in injecting the key!";
inline constexpr const char* kLogFailed =
    "Failed in adding a record to log file!, please check whether the disk space is full!";

/// The page's message of @p outcome.
const char* inject_message(InjectOutcome outcome);

/// Makes the day's log file ready for a record: sets the header, creates the folder and the file
/// (with the header) when missing, and checks that the file can be opened for appending.
/// @return true when a record can be appended; false with log.problem saying why.
bool prepare_injection_log(CLog& log);

/// The log folder @p folder (by default "../Log" of the working directory) as an absolute path.
std::string injection_log_folder(const std::string& folder = default_log_folder());

/// One injection: setKsn(@p ksn) and setKeyParts(@p part1, @p part2, @p type) on @p task; with no
/// port open InjectFailed; then prepare_injection_log (LogNotWritable, nothing sent), dukptInject
/// (InjectFailed), and the record "<serial>        <ksn>" (RecordFailed when it is not appended).
/// The log is written in @p log's folder; after LogNotWritable or RecordFailed, log.problem says
/// why (the path and the system's reason), to show below the message of the outcome.
/// The entries must have passed check_inject_entries.
InjectOutcome inject_and_log(CDUKPTTask& task, CLog& log, const std::string& serial,
                             const std::string& ksn, std::string_view part1, std::string_view part2,
                             KeyInputType type);

}  // namespace k40::keys
