#include "keys/dukpt_injection.h"

#include <filesystem>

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
    log.CreateLogFile("");
    const int fd = files::open_file(log.path, files::OpenMode::AppendExisting);
    if (fd < 0) {
        return false;
    }
    files::close_file(fd);
    return true;
}

std::string injection_log_folder() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = fs::path(log_file_name(0, 0, 0)).parent_path();
    const fs::path absolute = fs::weakly_canonical(fs::absolute(folder, error), error);
    return error ? folder.string() : absolute.string();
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
