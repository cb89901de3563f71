#include "keys/dukpt_injection.h"

#include "files/file_io.h"
#include "keys/K40EncryptApp.h"
#include "keys/dukpt_page_rules.h"
#include "serial/com_port.h"

namespace k40::keys {

const char* inject_message(InjectOutcome outcome) {
    switch (outcome) {
        case InjectOutcome::Injected:
            return kInjected;
        case InjectOutcome::InjectFailed:
        case InjectOutcome::RecordNotWithdrawn:
            return kInjectFailed;
        case InjectOutcome::LogNotWritable:
            break;
    }
    return kLogFailed;
}

std::string injection_log_folder(const std::string& folder) {
    return files::absolute_path(folder);
}

namespace {

// Puts the injection's record on the disk before the key is sent. @return false with
// log.problem saying why.
bool reserve_record(CLog& log, const std::string& serial, const std::string& ksn) {
    log.header = injection_log_header();
    return log.CreateLogFile("") && log.AppendRecord(injection_log_record(serial, ksn));
}

}  // namespace

InjectOutcome inject_and_log(CDUKPTTask& task, CLog& log, const std::string& serial,
                             const std::string& ksn, std::string_view part1, std::string_view part2,
                             KeyInputType type) {
    task.setKsn(ksn);
    task.setKeyParts(part1, part2, type);
    if (serial::sharedPort.load() == serial::INVALID_PORT) {
        return InjectOutcome::InjectFailed;
    }
    // Every record of the key is made before it is sent, and taken back, latest first, when the
    // printer does not take it; a further record (a key ledger) reserves here, after the log.
    if (!reserve_record(log, serial, ksn)) {
        return InjectOutcome::LogNotWritable;
    }
    if (dukptInject(task, type) != 0) {
        return log.WithdrawRecord() ? InjectOutcome::InjectFailed
                                    : InjectOutcome::RecordNotWithdrawn;
    }
    return InjectOutcome::Injected;
}

}  // namespace k40::keys
