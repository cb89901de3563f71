// The log folder on Windows: %LOCALAPPDATA% (the known folder, else the environment variable),
// write access by creating a file that goes when it is closed. Paths are wide in the system's
// calls and UTF-8 in the tool.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "log_folder.h"
#include "log_folder_system.h"

namespace k40::app {
namespace {

std::string utf8_of(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return "";
    }
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(size - 1));
    return utf8;
}

std::wstring wide_of(const std::string& utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (size <= 1) {
        return L"";
    }
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), size);
    wide.resize(static_cast<size_t>(size - 1));
    return wide;
}

std::string local_app_data() {
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path))) {
        folder = utf8_of(path);
    }
    CoTaskMemFree(path);
    if (folder.empty()) {
        if (const wchar_t* variable = _wgetenv(L"LOCALAPPDATA"); variable != nullptr) {
            folder = utf8_of(variable);
        }
    }
    return folder;
}

}  // namespace

std::string user_data_folder() {
    const std::string data = local_app_data();
    return data.empty() ? "" : data + "\\k40-device-manager";
}

std::string user_log_folder() {
    const std::string data = user_data_folder();
    return data.empty() ? "" : data + "\\Log";
}

// Access rights of Windows folders are lists that no simple call judges: try it.
bool can_write_in(const std::string& folder) {
    const std::wstring probe =
        wide_of(folder) + L"\\k40-write-probe." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

void make_parent_folders(const std::string& folder) {
    const std::wstring wide = wide_of(folder);
    const size_t last = wide.find_last_of(L"\\/");
    // From the first separator after the drive ("C:\") or the share ("\\server\share\").
    for (size_t at = 3; last != std::wstring::npos && at <= last; ++at) {
        if (at == last || wide[at] == L'\\' || wide[at] == L'/') {
            CreateDirectoryW(wide.substr(0, at).c_str(), nullptr);  // fails for the ones there
        }
    }
}

}  // namespace k40::app
