// File operations on POSIX descriptors.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "files/file_io.h"

namespace k40::files {

int open_file(const std::string& path, OpenMode mode, int permissions) {
    int flags = O_CLOEXEC;
    switch (mode) {
        case OpenMode::Read:
            flags |= O_RDONLY;
            break;
        case OpenMode::ReadNoWait:
            // Without O_NONBLOCK, opening a FIFO that has no writer would hang here.
            flags |= O_RDONLY | O_NONBLOCK;
            break;
        case OpenMode::CreateNew:
            // O_EXCL makes the existence check and the creation one step, so two processes cannot
            // both create the name.
            flags |= O_WRONLY | O_CREAT | O_EXCL;
            break;
        case OpenMode::AppendExisting:
            // O_APPEND moves to the current end at each write, even when another process has
            // extended the file meanwhile.
            flags |= O_WRONLY | O_APPEND;
            break;
        case OpenMode::LockFile:
            flags |= O_RDWR | O_CREAT;
            break;
    }
    return ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
}

std::FILE* open_stream(int fd) {
    return ::fdopen(fd, "wb");
}

std::FILE* open_read_stream(const std::string& path) {
    return std::fopen(path.c_str(), "rbe");
}

bool remove_file(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

std::filesystem::path fs_path(const std::string& path) {
    return std::filesystem::path(path);
}

std::string path_text(const std::filesystem::path& path) {
    return path.native();
}

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool sync_stream(std::FILE* file) {
    return ::fsync(::fileno(file)) == 0;
}

bool close_file(int fd) {
    return ::close(fd) == 0;
}

bool write_all(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        // A short write goes on where it stopped: with 4 of 10 bytes taken, the next call offers
        // the remaining 6.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as failure too, otherwise a descriptor that takes nothing would keep the
        // loop spinning.
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

int read_byte(int fd, char& byte) {
    for (;;) {
        const ssize_t n = ::read(fd, &byte, 1);
        // Only an interrupted read is repeated; the end of input (0) and real errors (-1) go to
        // the caller as they are.
        if (n >= 0 || errno != EINTR) {
            return n > 0 ? 1 : static_cast<int>(n);
        }
    }
}

bool sync_file(int fd) {
    return ::fsync(fd) == 0;
}

int64_t regular_file_size(int fd) {
    struct stat info {};
    // Asks the open descriptor, not the path, so the answer holds for the file being read even if
    // its name is replaced.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return -1;
    }
    return static_cast<int64_t>(info.st_size);
}

size_t read_at(int fd, uint8_t* out, size_t count, int64_t offset) {
    size_t done = 0;
    while (done < count) {
        // pread takes its own offset and leaves the descriptor's position alone.
        const ssize_t n = ::pread(fd, out + done, count - done,
                                  static_cast<off_t>(offset) + static_cast<off_t>(done));
        // The end of the file and an error both stop the loop, so a caller notices either only by
        // a result below count.
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

int64_t file_end(int fd) {
    // This also leaves the descriptor's position at the end.
    return static_cast<int64_t>(::lseek(fd, 0, SEEK_END));
}

bool truncate_file(int fd, int64_t size) {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool lock_file(int fd) {
    int result = 0;
    do {
        // flock ties the lock to the open file, not to the process, so a second open in this
        // process waits as well.
        result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool replace_file(const std::string& from, const std::string& to) {
    // rename swaps the name in one step, but only within one file system; across two it fails.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool publish_new_file(const std::string& from, const std::string& to) {
    // Unlike rename, link never replaces an existing name. errno is consulted only when link
    // failed, and before unlink can change it.
    const bool linked = ::link(from.c_str(), to.c_str()) == 0 || errno == EEXIST;
    ::unlink(from.c_str());
    return linked;
}

void sync_folder(const std::string& folder) {
    // A new name is stored in the folder's own data, so the folder itself has to be synced.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool make_folder(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return true;
    }
    if (::mkdir(path.c_str(), 0755) == 0) {
        return true;
    }
    const int error = errno;
    // Another process may have made the folder between the first check and mkdir, which counts as
    // success. The second stat can change errno, hence the saved copy of mkdir's reason.
    const bool made_meanwhile = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    errno = error;
    return made_meanwhile;
}

std::string make_temp_folder(const std::string& prefix) {
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    std::string pattern =
        ((error ? std::filesystem::path("/tmp") : temp) / (prefix + "XXXXXX")).string();
    // mkdtemp overwrites the six X characters in place, so pattern then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

bool local_time(std::time_t when, std::tm& local) {
    return when != static_cast<std::time_t>(-1) && ::localtime_r(&when, &local) != nullptr;
}

long process_id() {
    return static_cast<long>(::getpid());
}

bool process_ended(long pid) {
    // Signal 0 only tests for the process. A failure with EPERM means it exists under another
    // user, so only ESRCH counts as ended.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::string host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is held back and stays zero, since a truncated name may come without its
    // terminator.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

}  // namespace k40::files
