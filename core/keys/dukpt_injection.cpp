#include "keys/dukpt_injection.h"

#include "files/file_io.h"
#include "keys/K40EncryptApp.h"
#include "keys/MsrHostOnly.h"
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
        case InjectOutcome::GuardRefused:
            return kLedgerRefused;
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

// Takes the day log's record back after an injection that did not take: RecordNotWithdrawn when
// that fails.
InjectOutcome withdraw(CLog& log, InjectOutcome outcome) {
    return log.WithdrawRecord() ? outcome : InjectOutcome::RecordNotWithdrawn;
}

}  // namespace

InjectionEnd injection_end(int32_t exchange_result, bool lost_before, bool lost_after) {
    if (exchange_result == 0) {
        return InjectionEnd::Accepted;
    }
    if (lost_before) {
        return InjectionEnd::NotSent;
    }
    if (lost_after) {
        return InjectionEnd::LineLost;
    }
    return exchange_result == kInjectNoReply ? InjectionEnd::NoReply : InjectionEnd::Refused;
}

InjectOutcome inject_and_log(CDUKPTTask& task, CLog& log, const std::string& serial,
                             const std::string& ksn, std::string_view part1, std::string_view part2,
                             KeyInputType type, InjectionGuard* guard) {
    task.setKsn(ksn);
    task.setKeyParts(part1, part2, type);
    if (serial::sharedPort.load() == serial::INVALID_PORT) {
        return InjectOutcome::InjectFailed;
    }
    // Every record of the key is made before it is sent, and taken back, latest first, when the
    // printer does not take it; the guard (the key ledger) reserves here, after the log.
    if (!reserve_record(log, serial, ksn)) {
        return InjectOutcome::LogNotWritable;
    }
    if (guard != nullptr && !guard->reserve({serial, ksn, part1, part2, type})) {
        return withdraw(log, InjectOutcome::GuardRefused);
    }
    const serial::PortHandle port = serial::sharedPort.load();
    const bool lostBefore = !serial::com_line_lost(port).empty();
    int32_t result = 0;
    const bool injected = dukptInject(task, type, &result) == 0;
    if (guard != nullptr) {
        const InjectionEnd end =
            injection_end(result, lostBefore, !serial::com_line_lost(port).empty());
        guard->complete(end, end == InjectionEnd::LineLost ? serial::kLineLost : result);
    }
    return injected ? InjectOutcome::Injected : withdraw(log, InjectOutcome::InjectFailed);
}

}  // namespace k40::keys
