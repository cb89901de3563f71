/*
 * Path helpers and error texts shared by all systems, built on std::filesystem and the descriptor
 * calls of file_io.h. Paths pass through fs_path before the library sees them. read_problem finds
 * its answer by really opening the file, and takes its words for a failure from error_words.
 */
#include "files/file_io.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace k40::files {

std::string absolute_path(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    // weakly_canonical accepts trailing parts that do not exist, so the path of a file still to be
    // created resolves too.
    const fs::path absolute = fs::weakly_canonical(fs::absolute(fs_path(path), error), error);
    return error || path.empty() ? path : path_text(absolute);
}

std::string error_words(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "no such file";
        case EACCES:
        case EPERM:
            return "permission denied";
        case EISDIR:
            return "a folder, not a file";
        case ENOSPC:
            return "the disk is full";
        case EROFS:
            return "read-only file system";
        case EEXIST:
            return "a file of that name is in the way";
        default:
            break;
    }
    std::string text = std::strerror(error);
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

std::string read_problem(const std::string& path) {
    std::error_code ignored;
    // Folders are sorted out first, because a read-only open of one succeeds on POSIX.
    if (std::filesystem::is_directory(fs_path(path), ignored)) {
        return error_words(EISDIR);
    }
    errno = 0;
    const int fd = open_file(path, OpenMode::ReadNoWait);
    if (fd < 0) {
        return error_words(errno != 0 ? errno : ENOENT);
    }
    const bool regular = regular_file_size(fd) >= 0;
    close_file(fd);
    return regular ? "" : "not a regular file";
}

bool path_exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(fs_path(path), ignored);
}

std::string folder_of(const std::string& path) {
    const size_t separator = path.find_last_of(kPathSeparators);
    if (separator == std::string::npos) {
        return ".";
    }
    // A separator at index 0 is the root and must stay: "/a" gives "/", while "a/b" gives "a".
    return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

}  // namespace k40::files
