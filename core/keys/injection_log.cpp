#include "keys/injection_log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "files/file_io.h"

namespace k40::keys {
namespace {

using files::kPathSeparator;

std::string todays_file_name(const std::string& folder) {
    std::tm local{};
    if (!files::local_time(std::time(nullptr), local)) {
        return log_file_name(folder, 0, 0, 0);
    }
    return log_file_name(folder, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// "<absolute path>: <what failed>: <why>" with the system's error number @p error.
std::string problem_text(const std::string& path, const char* what, int error) {
    return files::absolute_path(path) + ": " + what + ": " + files::error_words(error);
}

// A new file beside @p path that no other writer uses.
int create_temporary(const std::string& path, std::string& temp) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp =
            path + ".tmp" + std::to_string(files::process_id()) + "." + std::to_string(counter++);
        const int fd = files::open_file(temp, files::OpenMode::CreateNew, 0644);
        if (fd >= 0) {
            return fd;
        }
    }
    return -1;
}

// Creates @p path holding exactly @p header: written and synced beside it under a temporary name,
// then published under its name, so the file never exists half-written. @return false on
// failure, with errno telling why; true also when another writer created the file meanwhile.
bool create_with_header(const std::string& path, const std::string& header) {
    std::string temp;
    const int fd = create_temporary(path, temp);
    if (fd < 0) {
        return false;
    }
    const bool written = files::write_all(fd, header) && files::sync_file(fd);
    int error = errno;
    const bool closed = files::close_file(fd);
    if (!written || !closed) {
        error = written ? errno : error;
        files::remove_file(temp);
        errno = error;
        return false;
    }
    const bool published = files::publish_new_file(temp, path);
    if (published) {
        files::sync_folder(files::folder_of(path));
    }
    return published;
}

// The whole file @p path into @p text. @return false with errno telling why.
bool read_whole_file(const std::string& path, std::string& text) {
    const int fd = files::open_file(path, files::OpenMode::Read);
    if (fd < 0) {
        return false;
    }
    const int64_t size = files::regular_file_size(fd);
    bool read = size >= 0;
    if (read) {
        text.assign(static_cast<size_t>(size), '\0');
        read = files::read_at(fd, reinterpret_cast<uint8_t*>(text.data()), text.size(), 0) ==
               text.size();
    }
    const int error = errno;
    files::close_file(fd);
    errno = error;
    return read;
}

// Where the line @p record written at @p written_at stands now: other writers only append after
// it or take their own lines back, so it is the last whole line holding it that starts there or
// before. npos when there is none.
size_t own_line_at(const std::string& text, const std::string& record, size_t written_at) {
    size_t at = text.rfind(record, written_at);
    while (at != std::string::npos && at > 0 && text[at - 1] != '\n') {
        at = text.rfind(record, at - 1);
    }
    return at;
}

// Cuts @p path back to @p size bytes and flushes that to disk.
bool cut_file(const std::string& path, int64_t size) {
    const int fd = files::open_file(path, files::OpenMode::AppendExisting);
    const bool cut = fd >= 0 && files::truncate_file(fd, size) && files::sync_file(fd);
    const int error = errno;
    if (fd >= 0) {
        files::close_file(fd);
    }
    errno = error;
    return cut;
}

// Replaces @p path by a file holding @p text, written and synced beside it first, so the file is
// always either the old one or the whole new one.
bool rewrite_file(const std::string& path, const std::string& text) {
    std::string temp;
    const int fd = create_temporary(path, temp);
    if (fd < 0) {
        return false;
    }
    const bool written = files::write_all(fd, text) && files::sync_file(fd);
    int error = errno;
    const bool closed = files::close_file(fd);
    if (written && !closed) {
        error = errno;
    }
    const bool moved = written && closed && files::replace_file(temp, path);
    if (written && closed && !moved) {
        error = errno;
    }
    if (!moved) {
        files::remove_file(temp);
        errno = error;
        return false;
    }
    files::sync_folder(files::folder_of(path));
    return true;
}

}  // namespace

std::string default_log_folder() {
    return std::string("..") + kPathSeparator + "Log";
}

std::string log_file_name(int year, int month, int day) {
    return log_file_name(default_log_folder(), year, month, day);
}

std::string log_file_name(const std::string& folder, int year, int month, int day) {
    char name[32];
    std::snprintf(name, sizeof name, "%4d%02d%02d.txt", year, month, day);
    const bool separated =
        !folder.empty() && (folder.back() == kPathSeparator || folder.back() == '/');
    return folder + (separated ? "" : std::string(1, kPathSeparator)) + name;
}

bool InjectionLog::CreateLogFile(std::string_view path_text) {
    problem.clear();
    std::string folder_problem;
    if (!path_text.empty()) {
        path = std::string(path_text);
    } else {
        // A folder that cannot be made is reported with the day's file, which then fails too.
        if (!files::make_folder(folder)) {
            const int error = errno;
            folder_problem = error == ENOENT
                                 ? files::absolute_path(folder) +
                                       ": cannot create the folder: the folder above it is missing"
                                 : problem_text(folder, "cannot create the folder", error);
        }
        path = todays_file_name(folder);
    }
    const int existing = files::open_file(path, files::OpenMode::ReadNoWait);
    if (existing >= 0) {
        files::close_file(existing);
        return true;
    }
    if (create_with_header(path, header)) {
        return true;
    }
    problem = folder_problem.empty() ? problem_text(path, "cannot create the file", errno)
                                     : folder_problem;
    return false;
}

bool InjectionLog::AppendRecord(std::string_view line) {
    problem.clear();
    lastRecord_.clear();
    const int fd = files::open_file(path, files::OpenMode::AppendExisting);
    if (fd < 0) {
        problem = problem_text(path, "cannot open the file for appending", errno);
        return false;
    }
    const int64_t before = files::file_end(fd);
    bool ok = files::write_all(fd, line);
    if (!ok && before >= 0) {
        const int error = errno;
        files::truncate_file(fd, before);  // no half record stays behind
        errno = error;
    }
    ok = ok && files::sync_file(fd);
    if (!ok) {
        problem = problem_text(path, "cannot write the record", errno);
    } else {
        lastRecord_ = std::string(line);
        lastRecordEnd_ = files::file_end(fd);
    }
    files::close_file(fd);
    return ok;
}

bool InjectionLog::WithdrawRecord() {
    problem.clear();
    const std::string record = std::move(lastRecord_);
    lastRecord_.clear();
    const auto size = static_cast<int64_t>(record.size());
    if (record.empty() || lastRecordEnd_ < size) {
        problem = files::absolute_path(path) + ": no record to take back";
        return false;
    }
    std::string text;
    if (!read_whole_file(path, text)) {
        problem = problem_text(path, "cannot read the file to take the record back", errno);
        return false;
    }
    const size_t at = own_line_at(text, record, static_cast<size_t>(lastRecordEnd_ - size));
    if (at == std::string::npos) {
        problem = files::absolute_path(path) +
                  ": cannot take the record back: the file no longer holds it";
        return false;
    }
    const bool taken = at + record.size() == text.size()
                           ? cut_file(path, static_cast<int64_t>(at))
                           : rewrite_file(path, text.erase(at, record.size()));
    if (!taken) {
        problem = problem_text(path, "cannot take the record back", errno);
    }
    return taken;
}

}  // namespace k40::keys
