/*
 * Builds the names of files still being written and deletes those whose writer is gone. The name
 * carries the process, a counter and the host, and the cleanup takes it apart again with
 * writer_of, so the builder and the parser must keep the same order of parts. The folder is the
 * only record of what is pending; no state is kept in memory.
 */
#include "files/partial_files.h"

#include <filesystem>
#include <system_error>

#include "files/file_io.h"
#include "trace/trace.h"

namespace k40::files {
namespace {

namespace fs = std::filesystem;

bool all_digits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The process that wrote the partial file @p name on this host, or 0 when @p name is no partial
// name of this host: "...<mark><pid>.<n>.<host>".
long writer_of(const std::string& name, const std::string& host) {
    const size_t mark = name.rfind(kPartialMark);
    if (mark == std::string::npos) {
        return 0;
    }
    const std::string rest = name.substr(mark + std::char_traits<char>::length(kPartialMark));
    const size_t dot1 = rest.find('.');
    // Without a first dot the search is skipped, since npos + 1 would wrap to 0. For
    // "4711.3.pc.lan" the dots are at 4 and 6, and the host is all that follows, dots included.
    const size_t dot2 = dot1 == std::string::npos ? dot1 : rest.find('.', dot1 + 1);
    if (dot2 == std::string::npos || rest.substr(dot2 + 1) != host) {
        return 0;
    }
    const std::string pid = rest.substr(0, dot1);
    // Nine digits at most keep std::stol in range even where long has 32 bits.
    if (!all_digits(pid) || !all_digits(rest.substr(dot1 + 1, dot2 - dot1 - 1)) || pid.size() > 9) {
        return 0;
    }
    return std::stol(pid);
}

}  // namespace

std::string partial_file_name(const std::string& destination, uint32_t n) {
    return destination + kPartialMark + std::to_string(process_id()) + "." + std::to_string(n) +
           "." + host_name();
}

int32_t remove_stale_partial_files(const std::string& destination) {
    const std::string folder = folder_of(destination);
    const std::string host = host_name();
    int32_t removed = 0;
    std::error_code error;
    // A folder that cannot be opened sets the error and yields no entries, so the result is 0.
    for (const fs::directory_entry& entry : fs::directory_iterator(fs_path(folder), error)) {
        const std::string name = path_text(entry.path().filename());
        const long writer = writer_of(name, host);
        const std::string path = folder + kPathSeparator + name;
        std::error_code status_error;
        // Files of this process are left alone because another thread may still be writing them.
        // symlink_status does not follow links, so a link with a matching name stays.
        if (writer <= 0 || writer == process_id() || !process_ended(writer) ||
            !fs::is_regular_file(fs::symlink_status(fs_path(path), status_error))) {
            continue;
        }
        std::error_code remove_error;
        if (fs::remove(fs_path(path), remove_error)) {
            trace::trace_printf("%d:%s,%d,removed %s, left by a run that ended\n", TRACE_WHERE,
                                path.c_str());
            ++removed;
        }
    }
    return removed;
}

}  // namespace k40::files
