#include <windows.h>

#include <string>
#include <vector>

#include "files/file_io.h"
#include "network_drive.h"

namespace k40::ledger {

std::string network_file_system(const std::string& path) {
    const std::wstring wide = files::utf16_text(path);
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        return "";
    }
    std::vector<wchar_t> full(length + 1);
    if (GetFullPathNameW(wide.c_str(), length + 1, full.data(), nullptr) == 0) {
        return "";
    }
    const std::wstring absolute(full.data());
    // \\server\share\... and \\?\UNC\server\share\...; \\?\C:\ and \\.\ name local devices.
    if (absolute.rfind(L"\\\\?\\UNC\\", 0) == 0 ||
        (absolute.rfind(L"\\\\", 0) == 0 && absolute.rfind(L"\\\\?\\", 0) != 0 &&
         absolute.rfind(L"\\\\.\\", 0) != 0)) {
        return "a UNC path";
    }
    // The volume holding the path: a drive letter, or a folder where a volume is mounted.
    // The volume's path is a leading part of the path with a "\\" at its end.
    std::vector<wchar_t> volume(absolute.size() + MAX_PATH + 2);
    if (GetVolumePathNameW(absolute.c_str(), volume.data(), static_cast<DWORD>(volume.size())) ==
        0) {
        return "";
    }
    return GetDriveTypeW(volume.data()) == DRIVE_REMOTE ? "a network drive" : "";
}

}  // namespace k40::ledger
