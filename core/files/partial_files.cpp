#include "files/partial_files.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "files/file_io.h"
#include "trace/trace.h"

namespace k40::files {
namespace {

std::string host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

bool all_digits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The process that wrote the partial file @p name on this host, or 0 when @p name is no partial
// name of this host: "...<mark><pid>.<n>.<host>".
pid_t writer_of(const std::string& name, const std::string& host) {
    const size_t mark = name.rfind(kPartialMark);
    if (mark == std::string::npos) {
        return 0;
    }
    const std::string rest = name.substr(mark + std::char_traits<char>::length(kPartialMark));
    const size_t dot1 = rest.find('.');
    const size_t dot2 = dot1 == std::string::npos ? dot1 : rest.find('.', dot1 + 1);
    if (dot2 == std::string::npos || rest.substr(dot2 + 1) != host) {
        return 0;
    }
    const std::string pid = rest.substr(0, dot1);
    if (!all_digits(pid) || !all_digits(rest.substr(dot1 + 1, dot2 - dot1 - 1)) || pid.size() > 9) {
        return 0;
    }
    return static_cast<pid_t>(std::stol(pid));
}

bool process_ended(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string partial_file_name(const std::string& destination, uint32_t n) {
    return destination + kPartialMark + std::to_string(getpid()) + "." + std::to_string(n) + "." +
           host_name();
}

int32_t remove_stale_partial_files(const std::string& destination) {
    const std::string folder = folder_of(destination);
    DIR* entries = opendir(folder.c_str());
    if (entries == nullptr) {
        return 0;
    }
    const std::string host = host_name();
    int32_t removed = 0;
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        const pid_t writer = writer_of(name, host);
        const std::string path = folder + "/" + name;
        struct stat info {};
        if (writer <= 0 || writer == getpid() || !process_ended(writer) ||
            lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        if (unlink(path.c_str()) == 0) {
            trace::trace_printf("%d:%s,%d,removed %s, left by a run that ended\n", TRACE_WHERE,
                                path.c_str());
            ++removed;
        }
    }
    closedir(entries);
    return removed;
}

}  // namespace k40::files
