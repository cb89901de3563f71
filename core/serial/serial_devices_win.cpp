// The COM ports present on Windows: the names the serial drivers registered under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, with the friendly names that Device Manager
// shows for them ("USB Serial Port (COM5)"), from the Ports class of the setup API.
#include <windows.h>
// clang-format off
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on

#include <map>

#include "files/file_io.h"
#include "serial/serial_devices.h"

namespace k40::serial {
namespace {

constexpr DWORD kMaxText = 512;

// Port name to friendly name, for the ports whose driver gives one.
std::map<std::string, std::string> friendly_names() {
    std::map<std::string, std::string> names;
    HDEVINFO ports = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (ports == INVALID_HANDLE_VALUE) {
        return names;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(ports, i, &device); ++i) {
        wchar_t friendly[kMaxText] = {};
        wchar_t port[kMaxText] = {};
        DWORD size = sizeof port - sizeof(wchar_t);
        HKEY key = SetupDiOpenDevRegKey(ports, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) {
            continue;
        }
        const LONG read = RegQueryValueExW(key, L"PortName", nullptr, nullptr,
                                           reinterpret_cast<BYTE*>(port), &size);
        RegCloseKey(key);
        if (read == ERROR_SUCCESS &&
            SetupDiGetDeviceRegistryPropertyW(ports, &device, SPDRP_FRIENDLYNAME, nullptr,
                                              reinterpret_cast<BYTE*>(friendly),
                                              sizeof friendly - sizeof(wchar_t), nullptr)) {
            names[files::utf8_text(port)] = files::utf8_text(friendly);
        }
    }
    SetupDiDestroyDeviceInfoList(ports);
    return names;
}

std::vector<std::string> registered_ports() {
    std::vector<std::string> found;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return found;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t value[kMaxText] = {};
        wchar_t data[kMaxText] = {};
        DWORD value_size = kMaxText;
        DWORD data_size = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG result = RegEnumValueW(key, i, value, &value_size, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &data_size);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (result == ERROR_SUCCESS && type == REG_SZ) {
            found.push_back(files::utf8_text(data));
        }
    }
    RegCloseKey(key);
    return found;
}

}  // namespace

std::vector<SerialDeviceInfo> list_serial_devices() {
    return com_port_list(registered_ports(), friendly_names());
}

}  // namespace k40::serial
