// The settings store on Windows: the registry key HKEY_CURRENT_USER\Software\K40DeviceManager
// with the four connection values as REG_DWORD and the texts (the chosen device, folders) as
// REG_SZ. Texts are UTF-8 in the program and UTF-16 in the registry (the wide calls), so that a
// folder named outside the ANSI code page reads back as it was written.
#include <windows.h>

#include <algorithm>
#include <charconv>

#include "connection_settings.h"
#include "files/file_io.h"
#include "settings_store.h"

namespace k40::app {
namespace {

using files::utf16_text;
using files::utf8_text;

constexpr const char* kStoreKey = "Software\\K40DeviceManager";
constexpr DWORD kMaxText = 1024;

bool is_number_value(const std::string& name) {
    return name == kComValue || name == kBaudValue || name == kTimeoutValue ||
           name == kFrameSizeValue;
}

// The open key, closed when it goes out of scope.
class Key {
  public:
    Key() = default;
    ~Key() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

  private:
    HKEY key_ = nullptr;
};

// The parent of the store's key: "Software" under HKEY_CURRENT_USER, or HKEY_CURRENT_USER itself
// when that cannot be opened for reading and writing. @p name receives the store key's own name.
HKEY open_parent(const std::string& path, Key& parent, std::wstring& name) {
    const size_t cut = path.rfind('\\');
    name = utf16_text(cut == std::string::npos ? path : path.substr(cut + 1));
    if (cut != std::string::npos &&
        RegOpenKeyExW(HKEY_CURRENT_USER, utf16_text(path.substr(0, cut)).c_str(), 0,
                      KEY_READ | KEY_WRITE, parent.out()) == ERROR_SUCCESS) {
        return parent.get();
    }
    return HKEY_CURRENT_USER;
}

bool open_key(const std::string& path, REGSAM access, Key& key) {
    Key parent;
    std::wstring name;
    const HKEY under = open_parent(path, parent, name);
    return RegOpenKeyExW(under, name.c_str(), 0, access, key.out()) == ERROR_SUCCESS;
}

// Writes one value; an empty text removes a text value (DEVICE exists only while a path is
// chosen).
bool write_value(HKEY key, const std::string& name, const std::string& value) {
    const std::wstring wide_name = utf16_text(name);
    if (!is_number_value(name) && value.empty()) {
        const LONG removed = RegDeleteValueW(key, wide_name.c_str());
        return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
    }
    if (!is_number_value(name)) {
        const std::wstring text = utf16_text(value);
        return RegSetValueExW(
                   key, wide_name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    int32_t number = 0;
    const char* end = value.data() + value.size();
    const auto [at, error] = std::from_chars(value.data(), end, number);
    if (value.empty() || error != std::errc() || at != end) {
        return false;
    }
    const DWORD data = static_cast<DWORD>(number);
    return RegSetValueExW(key, wide_name.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&data), sizeof data) == ERROR_SUCCESS;
}

// Value @p index as the store keeps it: a number value as the signed decimal text of its
// REG_DWORD, a text value as its REG_SZ; @p value is left empty for any other type (the value
// cannot be read). @return false after the last value.
bool read_value(HKEY key, DWORD index, std::string& name, std::string& value) {
    wchar_t name_buffer[kMaxText] = {};
    wchar_t data[kMaxText + 1] = {};  // one more for the zero a text may lack
    DWORD name_size = kMaxText;
    DWORD data_size = kMaxText * sizeof(wchar_t);
    DWORD type = 0;
    if (RegEnumValueW(key, index, name_buffer, &name_size, nullptr, &type,
                      reinterpret_cast<BYTE*>(data), &data_size) != ERROR_SUCCESS) {
        return false;
    }
    name = utf8_text(std::wstring_view(name_buffer, name_size));
    value.clear();
    if (is_number_value(name) && type == REG_DWORD && data_size == sizeof(DWORD)) {
        DWORD number = 0;
        std::copy_n(reinterpret_cast<const BYTE*>(data), sizeof number,
                    reinterpret_cast<BYTE*>(&number));
        value = std::to_string(static_cast<int32_t>(number));
    } else if (!is_number_value(name) && type == REG_SZ) {
        value = utf8_text(data);  // up to the first zero
    }
    return true;
}

}  // namespace

std::string settings_folder() {
    return kStoreKey;
}

bool SettingsStore::create() {
    Key parent;
    std::wstring name;
    const HKEY under = open_parent(folder_, parent, name);
    Key created;
    return RegCreateKeyExW(under, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_WRITE, nullptr, created.out(),
                           nullptr) == ERROR_SUCCESS &&
           save(creationValues());
}

std::string SettingsStore::filePath() const {
    return folder_.empty() ? "" : "HKEY_CURRENT_USER\\" + folder_;
}

bool SettingsStore::load() {
    Key key;
    if (!open_key(folder_, KEY_READ | KEY_WRITE, key)) {
        return false;
    }
    std::string name;
    std::string value;
    for (DWORD i = 0; read_value(key.get(), i, name, value); ++i) {
        if (!value.empty()) {
            values_[name] = value;
        }
    }
    return true;
}

bool SettingsStore::save(const std::map<std::string, std::string>& values) const {
    Key key;
    if (!open_key(folder_, KEY_WRITE, key)) {
        return false;
    }
    // Every value, as the file store rewrites its whole file: a value left out because it looked
    // unchanged would keep what another instance wrote meanwhile. The four numbers first, in the
    // order the Setting page stores them, then the texts (an empty text removes its value).
    bool written = true;
    for (const char* name : {kComValue, kBaudValue, kTimeoutValue, kFrameSizeValue}) {
        const auto it = values.find(name);
        if (it != values.end()) {
            written = write_value(key.get(), name, it->second) && written;
        }
    }
    for (const auto& [name, value] : values) {
        if (!is_number_value(name)) {
            written = write_value(key.get(), name, value) && written;
        }
    }
    return written;
}

}  // namespace k40::app
