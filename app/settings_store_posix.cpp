// The settings store on POSIX: one "NAME=value" file in the settings folder.
#include "settings_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "files/file_io.h"
#include "files/partial_files.h"

namespace k40::app {
namespace {

using files::write_all;

constexpr const char* kFileName = "settings";

// An unset variable and an empty one look the same to the caller, so settings_folder() passes over
// both.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Creates @p folder and its missing parents, private to the user.
bool make_folders(const std::string& folder) {
    // Starts at 1 so that the root slash does not yield an empty path: "/a/b" makes "/a", then
    // "/a/b". Folders that already exist are accepted.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at == folder.size() || folder[at] == '/') {
            const std::string part = folder.substr(0, at);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    // mkdir also reports EEXIST for a plain file of that name, so the last check makes sure the
    // result is a folder.
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Removes the temporary files "settings.tmp.<pid>" that earlier versions wrote beside the store
// and left behind when killed during a save, once their process has ended.
void remove_stale_temporaries(const std::string& folder) {
    const std::string prefix = std::string(kFileName) + ".tmp.";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The min keeps substr from throwing on names shorter than the prefix; they give an empty
        // pid and are skipped below.
        const std::string pid = name.substr(std::min(prefix.size(), name.size()));
        // The tests must stay in this order: by the time std::stol runs, the text is one to nine
        // digits, at most 999999999, so it can neither throw nor overflow.
        if (name.rfind(prefix, 0) != 0 || pid.empty() || pid.size() > 9 ||
            pid.find_first_not_of("0123456789") != std::string::npos ||
            !files::process_ended(std::stol(pid)) || !entry.is_regular_file(error)) {
            continue;
        }
        std::filesystem::remove(entry.path(), error);
    }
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
    // open() comes here after any failed load, and save() would rename a new file over the
    // existing one. The access test keeps a file that merely could not be read from being replaced
    // by creation values.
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
        // Lines without an equals sign or without a name are dropped and vanish at the next save.
        // When a name occurs twice, the last line wins.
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
    const std::string path = filePath();
    remove_stale_temporaries(folder_);
    files::remove_stale_partial_files(path);
    // Gives each save in this process its own number for the partial file's name.
    static uint32_t counter = 0;
    const std::string temp = files::partial_file_name(path, counter++);
    const int fd = files::open_file(temp, files::OpenMode::CreateNew, 0600);
    if (fd < 0) {
        return false;
    }
    // Synced before the rename, so that a crash cannot leave the store's name on a file whose
    // contents never reached the disk.
    const bool written = write_all(fd, text) && files::sync_file(fd);
    // The close stands first so that the descriptor is released even after a failed write. The
    // rename runs only if writing, syncing and closing all succeeded; otherwise the old store
    // stays in place.
    if (!files::close_file(fd) || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace k40::app
