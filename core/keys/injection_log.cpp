#include "keys/injection_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "files/file_io.h"

namespace k40::keys {
namespace {

using files::folder_of;
using files::write_all;

constexpr const char* kLogFolder = "../Log";

// Makes a new directory entry durable (best effort: the record itself is synced anyway).
void sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void make_log_folder() {
    struct stat st {};
    if (::stat(kLogFolder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::mkdir(kLogFolder, 0755);  // a failure shows when the day's file cannot be created
    }
}

std::string todays_file_name() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || ::localtime_r(&now, &local) == nullptr) {
        return log_file_name(0, 0, 0);
    }
    return log_file_name(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Creates @p path holding exactly @p header: written and synced beside it under a temporary name,
// then linked into place, so the file never exists half-written. @return false on failure; true
// also when another writer created the file meanwhile.
bool create_with_header(const std::string& path, const std::string& header) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    const bool written = ::fchmod(fd, 0644) == 0 && write_all(fd, header) && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && (::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST);
    ::unlink(temp.c_str());
    if (linked) {
        sync_folder(folder_of(path));
    }
    return linked;
}

}  // namespace

std::string log_file_name(int year, int month, int day) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/%4d%02d%02d.txt", kLogFolder, year, month, day);
    return name;
}

bool CLog::CreateLogFile(std::string_view path_text) {
    if (!path_text.empty()) {
        path = std::string(path_text);
    } else {
        make_log_folder();
        path = todays_file_name();
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        return true;
    }
    return create_with_header(path, header);
}

bool CLog::AppendRecord(std::string_view line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const off_t before = ::lseek(fd, 0, SEEK_END);
    bool ok = write_all(fd, line);
    if (!ok && before >= 0) {
        [[maybe_unused]] const int cut = ::ftruncate(fd, before);  // no half record stays behind
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace k40::keys
