// The settings store on POSIX: one "NAME=value" file in the settings folder.
#include "app/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "files/file_io.h"

namespace k40::app {
namespace {

using files::write_all;

constexpr const char* kFileName = "settings";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Creates @p folder and its missing parents, private to the user.
bool make_folders(const std::string& folder) {
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at == folder.size() || folder[at] == '/') {
            const std::string part = folder.substr(0, at);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string settings_folder() {
    if (const std::string dir = env("K40_CONFIG_DIR"); !dir.empty()) {
        return dir;
    }
    if (const std::string xdg = env("XDG_CONFIG_HOME"); !xdg.empty()) {
        return xdg + "/K40DeviceManager";
    }
    if (const std::string home = env("HOME"); !home.empty()) {
        return home + "/.config/K40DeviceManager";
    }
    return "";
}

bool SettingsStore::create() {
    if (::access(filePath().c_str(), F_OK) == 0 || !make_folders(folder_)) {
        return false;  // present but unreadable, or no folder for it
    }
    return save(creationValues());
}

std::string SettingsStore::filePath() const {
    return folder_.empty() ? "" : folder_ + "/" + kFileName;
}

bool SettingsStore::load() {
    std::ifstream in(filePath());
    if (!in) {
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        const size_t equal = line.find('=');
        if (equal != std::string::npos && equal > 0) {
            values_[line.substr(0, equal)] = line.substr(equal + 1);
        }
    }
    return true;
}

bool SettingsStore::save(const std::map<std::string, std::string>& values) const {
    std::string text;
    for (const auto& [name, value] : values) {
        text += name + "=" + value + "\n";
    }
    const std::string temp = filePath() + ".tmp." + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = write_all(fd, text) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || std::rename(temp.c_str(), filePath().c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace k40::app
