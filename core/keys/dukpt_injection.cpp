#include "keys/dukpt_injection.h"

#include <cerrno>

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
            return kInjectFailed;
        case InjectOutcome::LogNotWritable:
        case InjectOutcome::RecordFailed:
            break;
    }
    return kLogFailed;
}

bool prepare_injection_log(CLog& log) {
    log.header = injection_log_header();
    if (!log.CreateLogFile("")) {
        return false;
    }
    const int fd = files::open_file(log.path, files::OpenMode::AppendExisting);
    if (fd < 0) {
        log.problem = files::absolute_path(log.path) +
                      ": cannot open the file for appending: " + files::error_words(errno);
        return false;
    }
    files::close_file(fd);
    return true;
}

std::string injection_log_folder(const std::string& folder) {
    return files::absolute_path(folder);
}

InjectOutcome inject_and_log(CDUKPTTask& task, CLog& log, const std::string& serial,
                             const std::string& ksn, std::string_view part1, std::string_view part2,
                             KeyInputType type) {
    task.setKsn(ksn);
    task.setKeyParts(part1, part2, type);
    if (serial::sharedPort.load() == serial::INVALID_PORT) {
        return InjectOutcome::InjectFailed;
    }
    if (!prepare_injection_log(log)) {
        return InjectOutcome::LogNotWritable;
    }
    if (dukptInject(task, type) != 0) {
        return InjectOutcome::InjectFailed;
    }
    return log.AppendRecord(injection_log_record(serial, ksn)) ? InjectOutcome::Injected
                                                               : InjectOutcome::RecordFailed;
}

}  // namespace k40::keys
