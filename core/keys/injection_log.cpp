#include "keys/injection_log.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "files/file_io.h"

namespace k40::keys {
namespace {

using files::kPathSeparator;

// "../Log" on POSIX, "..\Log" on Windows.
const std::string kLogFolder = std::string("..") + kPathSeparator + "Log";

std::string todays_file_name() {
    std::tm local{};
    if (!files::local_time(std::time(nullptr), local)) {
        return log_file_name(0, 0, 0);
    }
    return log_file_name(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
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
// failure; true also when another writer created the file meanwhile.
bool create_with_header(const std::string& path, const std::string& header) {
    std::string temp;
    const int fd = create_temporary(path, temp);
    if (fd < 0) {
        return false;
    }
    const bool written = files::write_all(fd, header) && files::sync_file(fd);
    const bool closed = files::close_file(fd);
    if (!written || !closed) {
        std::remove(temp.c_str());
        return false;
    }
    const bool published = files::publish_new_file(temp, path);
    if (published) {
        files::sync_folder(files::folder_of(path));
    }
    return published;
}

}  // namespace

std::string log_file_name(int year, int month, int day) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%c%4d%02d%02d.txt", kLogFolder.c_str(), kPathSeparator,
                  year, month, day);
    return name;
}

bool CLog::CreateLogFile(std::string_view path_text) {
    if (!path_text.empty()) {
        path = std::string(path_text);
    } else {
        files::make_folder(kLogFolder);  // a failure shows when the day's file cannot be created
        path = todays_file_name();
    }
    const int existing = files::open_file(path, files::OpenMode::ReadNoWait);
    if (existing >= 0) {
        files::close_file(existing);
        return true;
    }
    return create_with_header(path, header);
}

bool CLog::AppendRecord(std::string_view line) {
    const int fd = files::open_file(path, files::OpenMode::AppendExisting);
    if (fd < 0) {
        return false;
    }
    const int64_t before = files::file_end(fd);
    bool ok = files::write_all(fd, line);
    if (!ok && before >= 0) {
        files::truncate_file(fd, before);  // no half record stays behind
    }
    ok = ok && files::sync_file(fd);
    files::close_file(fd);
    return ok;
}

}  // namespace k40::keys
