#include "key_injection.h"

#include "files/file_io.h"
#include "keys/key_exchanges.h"
#include "keys/key_operations.h"
#include "ledger_types.h"
#include "serial/com_port.h"

namespace k40::keys {

std::string injection_log_header() {
    return "Device Serial Number" + std::string(12, ' ') + "KSN\n";
}

std::string injection_log_record(const std::string& serial, const std::string& ksn) {
    return serial + std::string(8, ' ') + ksn + "\n";
}

const char* inject_message(InjectOutcome outcome) {
    switch (outcome) {
        case InjectOutcome::Injected:
            return kInjected;
        case InjectOutcome::InjectFailed:
        case InjectOutcome::KeyUnconfirmed:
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

// The lock of a log folder's file "k40-injection.lock", held while one line is written to or
// taken back from a day file: programs that share the folder (the workers of a station) then
// never write into the same file at once, and a take-back that rewrites the file loses no
// other line. It is never held across an exchange, so printers inject at the same time. Without
// the lock file (a folder that cannot hold it) the record itself fails just after.
class LogFolderLock {
  public:
    explicit LogFolderLock(const std::string& folder)
        : fd_(files::open_file(folder + "/k40-injection.lock", files::OpenMode::LockFile, 0644)) {
        if (fd_ >= 0 && !files::lock_file(fd_)) {
            files::close_file(fd_);
            fd_ = -1;
        }
    }
    ~LogFolderLock() {
        if (fd_ >= 0) {
            files::close_file(fd_);
        }
    }
    LogFolderLock(const LogFolderLock&) = delete;
    LogFolderLock& operator=(const LogFolderLock&) = delete;

  private:
    int fd_;
};

// Opens (or starts) the day's file: false with log.problem saying why.
bool open_day_log(InjectionLog& log) {
    log.header = injection_log_header();
    return log.CreateLogFile("");
}

bool append_record(InjectionLog& log, const std::string& serial, const std::string& ksn) {
    const LogFolderLock folderLock(files::folder_of(log.path));
    return log.AppendRecord(injection_log_record(serial, ksn));
}

// Takes the day log's record back after an injection whose key the printer does not hold:
// RecordNotWithdrawn when that fails.
InjectOutcome withdraw(InjectionLog& log, InjectOutcome outcome) {
    const LogFolderLock folderLock(files::folder_of(log.path));
    return log.WithdrawRecord() ? outcome : InjectOutcome::RecordNotWithdrawn;
}

// Whether the printer surely does not hold the key: nothing reached the line, or it answered
// with a refusal that was read whole. After no reply, a lost line or any other answer it may.
bool key_not_held(InjectionEnd end, int32_t exchange_result) {
    return end == InjectionEnd::NotSent ||
           (end == InjectionEnd::Refused && exchange_result == kInjectRefused);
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
    // A reply that cannot be read as a frame is no answer: the printer may hold the key.
    const bool unanswered = exchange_result == kInjectNoReply || exchange_result == kInjectBadFrame;
    return unanswered ? InjectionEnd::NoReply : InjectionEnd::Refused;
}

InjectOutcome inject_and_log(DukptTask& task, InjectionLog& log, const std::string& serial,
                             const std::string& ksn, std::string_view part1, std::string_view part2,
                             KeyInputType type, InjectionGuard* guard) {
    task.setKsn(ksn);
    task.setKeyParts(part1, part2, type);
    if (serial::sharedPort.load() == serial::INVALID_PORT) {
        return InjectOutcome::InjectFailed;
    }
    // The day's file first (a folder that cannot hold it spends no KSN), then the reservation,
    // then the record: a program that stops in between leaves a KSN spent, never a record that
    // the ledger lacks. The record is on the disk before the key is sent.
    if (!open_day_log(log)) {
        return InjectOutcome::LogNotWritable;
    }
    if (guard != nullptr && !guard->reserve({serial, ksn, part1, part2, type})) {
        return InjectOutcome::GuardRefused;
    }
    if (!append_record(log, serial, ksn)) {
        if (guard != nullptr) {
            guard->complete(InjectionEnd::NotSent, 0);  // nothing was sent: the KSN is free again
        }
        return InjectOutcome::LogNotWritable;
    }
    const serial::PortHandle port = serial::sharedPort.load();
    const bool lostBefore = !serial::com_line_lost(port).empty();
    int32_t result = 0;
    const bool injected = dukpt_inject(task, type, &result) == 0;
    const InjectionEnd end =
        injection_end(result, lostBefore, !serial::com_line_lost(port).empty());
    if (guard != nullptr) {
        guard->complete(end, end == InjectionEnd::LineLost ? serial::kLineLost : result);
    }
    if (injected) {
        return InjectOutcome::Injected;
    }
    return key_not_held(end, result) ? withdraw(log, InjectOutcome::InjectFailed)
                                     : InjectOutcome::KeyUnconfirmed;
}

std::vector<std::string> inject_failure_lines(InjectOutcome outcome,
                                              const std::string& log_problem) {
    std::vector<std::string> lines{inject_message(outcome)};
    if (outcome == InjectOutcome::LogNotWritable) {
        lines.insert(lines.end(), {log_problem, kNothingSent});
    } else if (outcome == InjectOutcome::KeyUnconfirmed) {
        lines.emplace_back(kRecordKept);
    } else if (outcome == InjectOutcome::RecordNotWithdrawn) {
        lines.insert(lines.end(), {kRecordNotWithdrawn, log_problem});
    }
    return lines;
}

std::vector<std::string> ledger_refusal_lines(const std::string& problem, int ledger_code) {
    const bool refusal = ledger_code == ledger::kLedgerKsnSpent ||
                         ledger_code == ledger::kLedgerBadInput ||
                         ledger_code == ledger::kLedgerExhausted;
    const char* first = refusal                                     ? kLedgerRefused
                        : ledger_code == ledger::kLedgerUnavailable ? kLedgerUnreachable
                                                                    : kLedgerUnusable;
    return {first, problem, kNothingSent};
}

}  // namespace k40::keys
