// File operations on the C runtime's descriptors of Windows: binary mode (the bytes as given,
// no CR LF translation), not inherited, flushed with _commit (FlushFileBuffers), moved in one step
// with MoveFileEx. Every path goes to the wide (UTF-16) calls, so that a name outside the ANSI
// code page is found.
#include <windows.h>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>

#include "files/file_io.h"

namespace k40::files {

std::wstring utf16_text(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    // The first call, with no buffer, only counts the UTF-16 units; the second fills a string of
    // just that size. As the length is passed explicitly, no terminator is counted: the two bytes
    // of "é" give one unit. Empty input has returned above, because these calls treat a length of
    // 0 as an error.
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(units, 0)), L'\0');
    if (units > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
    }
    return wide;
}

std::string utf8_text(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf16.size());
    // The same two passes in the other direction; a failed count of 0 gives an empty string.
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(std::max(bytes, 0)), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), bytes, nullptr, nullptr);
    }
    return text;
}

int open_file(const std::string& path, OpenMode mode, int) {
    int flags = _O_BINARY | _O_NOINHERIT;
    switch (mode) {
        case OpenMode::Read:
        // Both read modes open alike here; there is no flag for the no-wait case.
        case OpenMode::ReadNoWait:
            flags |= _O_RDONLY;
            break;
        case OpenMode::CreateNew:
            flags |= _O_WRONLY | _O_CREAT | _O_EXCL;
            break;
        case OpenMode::AppendExisting:
            flags |= _O_WRONLY | _O_APPEND;
            break;
        case OpenMode::LockFile:
            flags |= _O_RDWR | _O_CREAT;
            break;
    }
    // The permission argument counts only when a file is created. Without _S_IWRITE a new file
    // would become read-only once it is closed.
    return _wopen(utf16_text(path).c_str(), flags, _S_IREAD | _S_IWRITE);
}

std::FILE* open_stream(int fd) {
    return _fdopen(fd, "wb");
}

std::FILE* open_read_stream(const std::string& path) {
    return _wfopen(utf16_text(path).c_str(), L"rbN");  // N: not inherited
}

bool remove_file(const std::string& path) {
    return _wremove(utf16_text(path).c_str()) == 0;
}

std::filesystem::path fs_path(const std::string& path) {
    return std::filesystem::path(utf16_text(path));
}

std::string path_text(const std::filesystem::path& path) {
    return utf8_text(path.native());
}

std::string environment_value(const char* name) {
    const wchar_t* value = _wgetenv(utf16_text(name).c_str());
    return value != nullptr ? utf8_text(value) : std::string();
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
        // _write reports its count as an int, so a piece must not exceed INT_MAX: 3,000,000,000
        // bytes go as 2,147,483,647 and then 852,516,353.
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
    // The 64-bit form of the call keeps sizes of 2 GB and more intact.
    struct _stati64 info {};
    if (_fstati64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

size_t read_at(int fd, uint8_t* out, size_t count, int64_t offset) {
    // Unlike the POSIX pread, this moves the descriptor's position, so two threads must not read
    // through the same descriptor at once. A failed seek reads nothing.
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
    // Leaves the position at the end, which read_at does not mind because it seeks first.
    return _lseeki64(fd, 0, SEEK_END);
}

bool truncate_file(int fd, int64_t size) {
    // _chsize_s returns an error number, so 0 is success.
    return _chsize_s(fd, size) == 0;
}

bool lock_file(int fd) {
    // The handle still belongs to the descriptor and must not be closed here.
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    // The zeroed offset starts the lock at byte 0, and the two MAXDWORD halves of the length
    // stretch it over the whole file. As LOCKFILE_FAIL_IMMEDIATELY is not given, the call waits
    // for the present holder.
    OVERLAPPED whole{};
    return file != INVALID_HANDLE_VALUE &&
           LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
}

bool replace_file(const std::string& from, const std::string& to) {
    // MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails instead of turning into
    // a copy that could be seen half done.
    return MoveFileExW(utf16_text(from).c_str(), utf16_text(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool publish_new_file(const std::string& from, const std::string& to) {
    const std::wstring source = utf16_text(from);
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken, so the file that
    // came first stays.
    if (MoveFileExW(source.c_str(), utf16_text(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
        return true;
    }
    // Fetched before DeleteFileW, which can overwrite the last error.
    const DWORD error = GetLastError();
    DeleteFileW(source.c_str());
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

void sync_folder(const std::string&) {
    // NTFS keeps its directory entries in its journal; MOVEFILE_WRITE_THROUGH has waited for it.
}

bool make_folder(const std::string& path) {
    const std::wstring wide = utf16_text(path);
    const int made = _wmkdir(wide.c_str());  // sets errno on failure
    const int error = errno;
    // Looked up even after a failed _wmkdir, since a folder that is already there counts as
    // success. errno is put back afterwards so that the caller sees _wmkdir's reason.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    errno = error;
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit among them, so it must be ruled
    // out before that bit is tested.
    return made == 0 ||
           (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
}

// The user's own temporary folder, and a name that _wmkdir makes only when it is not there yet.
std::string make_temp_folder(const std::string& prefix) {
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) {
        // The library reports through error and not errno, which callers read when the result is
        // empty.
        errno = ENOENT;
        return {};
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        // Eight hex digits with leading zeros, so 48879 becomes "0000beef"; with the terminator
        // that takes 9 of the 16 characters.
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        const std::filesystem::path folder = temp / fs_path(prefix + suffix);
        if (_wmkdir(folder.c_str()) == 0) {
            return path_text(folder);
        }
        // Only a name already taken is worth another draw; any other failure would repeat, so it
        // ends the search with errno as _wmkdir set it.
        if (errno != EEXIST) {
            return {};
        }
    }
    return {};
}

bool local_time(std::time_t when, std::tm& local) {
    // The time value -1 is how time() reports failure, so it is refused before the conversion.
    // This localtime_s takes the result first and returns 0 on success.
    return when != static_cast<std::time_t>(-1) && localtime_s(&local, &when) == 0;
}

long process_id() {
    return static_cast<long>(GetCurrentProcessId());
}

bool process_ended(long pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // Other errors, such as denied access, do not prove that the process is gone, so they
        // count as still running.
        return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
    }
    DWORD code = 0;
    // A process that has exited can still be opened while someone holds a handle to it, so its
    // exit code decides. If the code cannot be read, the process counts as running.
    const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
}

std::string host_name() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    // On input size is the room including the terminator; on success it becomes the length without
    // it, which is what the view below needs.
    if (!GetComputerNameW(name, &size) || size == 0) {
        return "localhost";
    }
    return utf8_text(std::wstring_view(name, size));
}

}  // namespace k40::files
