// The settings store's values, the same on every system; where they are kept is in
// settings_store_posix.cpp (a file) and settings_store_win.cpp (the registry).
#include "settings_store.h"

#include <charconv>

#include "connection_settings.h"

namespace k40::app {

// DEVICE is left out, so reading it from a new store returns false and leaves the caller's text
// alone.
std::map<std::string, std::string> SettingsStore::creationValues() {
    return {
        {kComValue, std::to_string(kCreatePortIndex)},
        {kBaudValue, std::to_string(kCreateBaudRate)},
        {kTimeoutValue, std::to_string(kCreateTimeout)},
        {kFrameSizeValue, std::to_string(kCreateFrameSize)},
    };
}

SettingsStore::OpenResult SettingsStore::open() {
    return open(settings_folder());
}

// The old state is dropped first, so a failed reopen leaves a closed, empty store. Creation is
// tried only after loading failed.
SettingsStore::OpenResult SettingsStore::open(const std::string& folder) {
    open_ = false;
    values_.clear();
    folder_ = folder;
    if (folder.empty()) {
        return OpenResult::Unavailable;
    }
    if (load()) {
        open_ = true;
        return OpenResult::Opened;
    }
    if (!create()) {
        return OpenResult::Unavailable;
    }
    // create() has just saved these same values, so they are copied into memory instead of being
    // read back.
    values_ = creationValues();
    open_ = true;
    return OpenResult::Created;
}

bool SettingsStore::readInt(const std::string& name, int32_t& value) const {
    std::string text;
    if (!readString(name, text)) {
        return false;
    }
    // Parsed into a local so that a refused text such as "12x" or "3000000000" leaves the caller's
    // default in place.
    int32_t parsed = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, parsed);
    if (error != std::errc() || at != end || text.empty()) {
        return false;
    }
    value = parsed;
    return true;
}

bool SettingsStore::readString(const std::string& name, std::string& value) const {
    const auto it = values_.find(name);
    if (!open_ || it == values_.end()) {
        return false;
    }
    value = it->second;
    return true;
}

bool SettingsStore::writeInt(const std::string& name, int32_t value) {
    return writeValues({{name, std::to_string(value)}});
}

bool SettingsStore::writeString(const std::string& name, const std::string& value) {
    return writeValues({{name, value}});
}

bool SettingsStore::writeValues(const std::map<std::string, std::string>& values) {
    if (!open_) {
        return false;
    }
    // Changes go into a copy that replaces values_ only after save() succeeded, so one bad pair or
    // a failed save leaves memory as it was. Names not passed in keep their values.
    std::map<std::string, std::string> next = values_;
    for (const auto& [name, value] : values) {
        // An equals sign is refused in names only: the file is split at the first one, so a value
        // may contain more. A line break in either would split the entry in two.
        if (name.empty() || name.find_first_of("=\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            return false;
        }
        next[name] = value;
    }
    if (!save(next)) {
        return false;
    }
    values_ = std::move(next);
    return true;
}

}  // namespace k40::app
