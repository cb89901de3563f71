// The log folder on POSIX: the XDG data folder, write access by access(2).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "log_folder.h"
#include "log_folder_system.h"

namespace k40::app {
namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string user_data_folder() {
    // A relative XDG_DATA_HOME is to be ignored, as the XDG base directory rules say.
    std::string data = env("XDG_DATA_HOME");
    if (data.empty() || data.front() != '/') {
        const std::string home = env("HOME");
        if (home.empty()) {
            return "";
        }
        data = home + "/.local/share";
    }
    return data + "/k40-device-manager";
}

std::string user_log_folder() {
    const std::string data = user_data_folder();
    return data.empty() ? "" : data + "/Log";
}

bool can_write_in(const std::string& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

void make_parent_folders(const std::string& folder) {
    const size_t last = folder.find_last_of('/');
    for (size_t at = 1; last != std::string::npos && at <= last; ++at) {
        if (at == last || folder[at] == '/') {
            ::mkdir(folder.substr(0, at).c_str(), 0700);  // EEXIST for the ones there already
        }
    }
}

}  // namespace k40::app
