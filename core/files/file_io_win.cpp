// File operations on the C runtime's descriptors of Windows: binary mode (the bytes as given,
// no CR LF translation), not inherited, flushed with _commit (FlushFileBuffers), moved in one step
// with MoveFileEx.
#include <windows.h>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "files/file_io.h"

namespace k40::files {

int open_file(const std::string& path, OpenMode mode, int) {
    int flags = _O_BINARY | _O_NOINHERIT;
    switch (mode) {
        case OpenMode::Read:
        case OpenMode::ReadNoWait:
            flags |= _O_RDONLY;
            break;
        case OpenMode::CreateNew:
            flags |= _O_WRONLY | _O_CREAT | _O_EXCL;
            break;
        case OpenMode::AppendExisting:
            flags |= _O_WRONLY | _O_APPEND;
            break;
    }
    return _open(path.c_str(), flags, _S_IREAD | _S_IWRITE);
}

std::FILE* open_stream(int fd) {
    return _fdopen(fd, "wb");
}

bool sync_stream(std::FILE* file) {
    return _commit(_fileno(file)) == 0;
}

bool close_file(int fd) {
    return _close(fd) == 0;
}

bool write_all(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const size_t piece = std::min<size_t>(text.size() - done, INT_MAX);
        const int n = _write(fd, text.data() + done, static_cast<unsigned>(piece));
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

int read_byte(int fd, char& byte) {
    const int n = _read(fd, &byte, 1);
    return n > 0 ? 1 : n;
}

bool sync_file(int fd) {
    return _commit(fd) == 0;
}

int64_t regular_file_size(int fd) {
    struct _stati64 info {};
    if (_fstati64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

size_t read_at(int fd, uint8_t* out, size_t count, int64_t offset) {
    if (_lseeki64(fd, offset, SEEK_SET) != offset) {
        return 0;
    }
    size_t done = 0;
    while (done < count) {
        const size_t piece = std::min<size_t>(count - done, INT_MAX);
        const int n = _read(fd, out + done, static_cast<unsigned>(piece));
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

int64_t file_end(int fd) {
    return _lseeki64(fd, 0, SEEK_END);
}

bool truncate_file(int fd, int64_t size) {
    return _chsize_s(fd, size) == 0;
}

bool replace_file(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool publish_new_file(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
        return true;
    }
    const DWORD error = GetLastError();
    DeleteFileA(from.c_str());
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

void sync_folder(const std::string&) {
    // NTFS keeps its directory entries in its journal; MOVEFILE_WRITE_THROUGH has waited for it.
}

bool make_folder(const std::string& path) {
    const int made = _mkdir(path.c_str());  // sets errno on failure
    const int error = errno;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    errno = error;
    return made == 0 ||
           (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
}

bool local_time(std::time_t when, std::tm& local) {
    return when != static_cast<std::time_t>(-1) && localtime_s(&local, &when) == 0;
}

long process_id() {
    return static_cast<long>(GetCurrentProcessId());
}

bool process_ended(long pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
    }
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
}

std::string host_name() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size) || size == 0) {
        return "localhost";
    }
    return std::string(name, size);
}

}  // namespace k40::files
