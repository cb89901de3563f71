// File operations of the modules that must never leave a half-written file (settings store,
// injection log, resource files) and of the download's file loader, on descriptors, the same on
// every system: binary (no line-end translation), never inherited by child processes.
//
// Paths are UTF-8 on Windows (turned into UTF-16 for the system's wide calls here, and nowhere
// else), the system's own bytes elsewhere.
//
// Thread safety: the functions touch only the descriptors and paths they are given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace k40::files {

/// The separator of the paths the tool builds itself ("../Log/..." or "..\Log\...").
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr const char* kPathSeparators = "\\/";  ///< Windows takes both
#else
inline constexpr char kPathSeparator = '/';
inline constexpr const char* kPathSeparators = "/";
#endif

enum class OpenMode {
    Read,            ///< an existing file for reading
    ReadNoWait,      ///< the same, but a FIFO never blocks the open (nor its reads)
    CreateNew,       ///< a new file for writing; fails when the name exists
    AppendExisting,  ///< an existing file, every write at its end; never created
    LockFile,        ///< a file kept only for its lock (lock_file): opened, created when missing
};

/// Opens @p path. @p permissions are given to a new file where the system has them (POSIX
/// modes, less the umask). @return the descriptor, or -1.
int open_file(const std::string& path, OpenMode mode, int permissions = 0644);

/// A binary write stream over @p fd (which it then owns). @return null on failure.
std::FILE* open_stream(int fd);

/// The existing file @p path as a binary read stream. @return null on failure.
std::FILE* open_read_stream(const std::string& path);

/// Removes the file @p path. @return false when it cannot (errno tells why).
bool remove_file(const std::string& path);

/// @return true when something (a file or a folder) is at @p path.
bool path_exists(const std::string& path);

/// @p path as the standard library's path (from UTF-8 on Windows), and back.
std::filesystem::path fs_path(const std::string& path);
std::string path_text(const std::filesystem::path& path);

/// The environment variable @p name (UTF-8 on Windows). @return "" when it is not set.
std::string environment_value(const char* name);

#ifdef _WIN32
/// UTF-8 to UTF-16 for the system's wide calls, and back: the one conversion at the edge.
std::wstring utf16_text(std::string_view utf8);
std::string utf8_text(std::wstring_view utf16);
#endif

/// Flushes what was written to @p file's descriptor to the disk (after fflush). @return false on
/// failure.
bool sync_stream(std::FILE* file);

/// Closes @p fd. @return false when the system reports a failure (an unwritten buffer).
bool close_file(int fd);

/// Writes all of @p text to the descriptor @p fd, retrying short and interrupted writes.
/// @return false on a write error (part of the text may have been written).
bool write_all(int fd, std::string_view text);

/// Reads one byte from @p fd, retrying interrupted reads. @return 1, 0 at the end of the input,
/// -1 on an error (a folder among them).
int read_byte(int fd, char& byte);

/// Flushes what was written to @p fd to the disk. @return false on failure.
bool sync_file(int fd);

/// @return the size of the regular file open on @p fd, or -1 when it is not a regular file.
int64_t regular_file_size(int fd);

/// Reads up to @p count bytes from @p offset of the file open on @p fd. @return the bytes read.
size_t read_at(int fd, uint8_t* out, size_t count, int64_t offset);

/// @return the current end of the file open on @p fd, or -1.
int64_t file_end(int fd);

/// Cuts the file open on @p fd back to @p size bytes. @return false on failure.
bool truncate_file(int fd, int64_t size);

/// Takes the exclusive lock of the whole file open on @p fd, waiting while another process (or
/// another descriptor of this one) holds it; closing the descriptor gives it back.
/// @return false when the system refuses the lock.
bool lock_file(int fd);

/// Moves @p from over @p to in one step: afterwards @p to is either the old file or the whole new
/// one. @return false when it cannot (@p from is then still there).
bool replace_file(const std::string& from, const std::string& to);

/// Gives the finished file @p from the name @p to unless a file of that name exists already, in
/// one step, so that @p to never exists half-written; @p from is gone afterwards.
/// @return true when @p to exists now (ours, or another writer's that came first).
bool publish_new_file(const std::string& from, const std::string& to);

/// Makes a new directory entry in @p folder durable where the system needs that (best effort).
void sync_folder(const std::string& folder);

/// Creates the folder @p path (one level) when it is missing. @return true when it is a folder;
/// false with errno telling why (EEXIST: a file of that name is in the way).
bool make_folder(const std::string& path);

/// Makes a new folder in the system's temporary folder, named @p prefix and a random suffix,
/// that no one made before (an existing folder is never taken), for this user alone (POSIX: mode
/// 0700, by mkdtemp). @return its path, or "" with errno telling why.
std::string make_temp_folder(const std::string& prefix);

/// @return the folder part of @p path ("." when it has none).
std::string folder_of(const std::string& path);

/// @p path made absolute against the working directory, "." and ".." resolved as far as the
/// folders exist; @p path itself when the system cannot tell.
std::string absolute_path(const std::string& path);

/// A system error number (errno) in a few words for the user: "no such file", "permission
/// denied", "the disk is full", ...; the system's own text for the rarer ones.
std::string error_words(int error);

/// Why @p path cannot be read as a file, in a few words ("no such file", "permission denied",
/// "a folder, not a file", "not a regular file"). @return "" when it can.
std::string read_problem(const std::string& path);

/// The local calendar time of @p when. @return false when the system cannot give it.
bool local_time(std::time_t when, std::tm& local);

/// @return this process's number, for names of temporary files.
long process_id();

/// @return true when no process @p pid exists on this machine any more.
bool process_ended(long pid);

/// @return this machine's name ("localhost" when the system gives none).
std::string host_name();

}  // namespace k40::files
