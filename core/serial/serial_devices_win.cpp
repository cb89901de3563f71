// The COM ports present on Windows: the names the serial drivers registered under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, with the friendly names that Device Manager
// shows for them ("USB Serial Port (COM5)") and whether each is on USB, from the Ports class of
// the setup API.
#include <windows.h>
// clang-format off
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
// clang-format on

#include <cwchar>
#include <cwctype>
#include <map>
#include <set>
#include <string>

#include "files/file_io.h"
#include "serial/serial_devices.h"

namespace k40::serial {
namespace {

constexpr DWORD kMaxText = 512;

// What the setup API's Ports class tells of the ports, by port name.
struct PortsClass {
    std::map<std::string, std::string> friendly;  ///< for the ports whose driver gives one
    std::set<std::string> usb;                    ///< the ports on USB
};

bool property(HDEVINFO ports, SP_DEVINFO_DATA& device, DWORD which, wchar_t (&text)[kMaxText]) {
    // Two characters short of the buffer, which stays zeroed: a string, or a list of strings
    // (REG_MULTI_SZ), always ends.
    return SetupDiGetDeviceRegistryPropertyW(ports, &device, which, nullptr,
                                             reinterpret_cast<BYTE*>(text),
                                             sizeof text - 2 * sizeof(wchar_t), nullptr) != 0;
}

// Whether the port's device is on USB: enumerated by USB's hub driver ("USB") or by FTDI's own
// bus driver ("FTDIBUS", its adapters' ports), or a hardware id names a USB vendor ("VID_").
bool on_usb(HDEVINFO ports, SP_DEVINFO_DATA& device) {
    wchar_t enumerator[kMaxText] = {};
    if (property(ports, device, SPDRP_ENUMERATOR_NAME, enumerator) &&
        (_wcsicmp(enumerator, L"USB") == 0 || _wcsicmp(enumerator, L"FTDIBUS") == 0)) {
        return true;
    }
    wchar_t ids[kMaxText] = {};
    if (!property(ports, device, SPDRP_HARDWAREID, ids)) {
        return false;
    }
    for (const wchar_t* id = ids; *id != L'\0'; id += std::wcslen(id) + 1) {
        std::wstring upper(id);
        for (wchar_t& c : upper) {
            c = static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
        }
        if (upper.find(L"VID_") != std::wstring::npos) {
            return true;
        }
    }
    return false;
}

PortsClass ports_class() {
    PortsClass found;
    HDEVINFO ports = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (ports == INVALID_HANDLE_VALUE) {
        return found;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(ports, i, &device); ++i) {
        wchar_t port[kMaxText] = {};
        DWORD size = sizeof port - sizeof(wchar_t);
        HKEY key = SetupDiOpenDevRegKey(ports, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) {
            continue;
        }
        const LONG read = RegQueryValueExW(key, L"PortName", nullptr, nullptr,
                                           reinterpret_cast<BYTE*>(port), &size);
        RegCloseKey(key);
        if (read != ERROR_SUCCESS) {
            continue;
        }
        const std::string name = files::utf8_text(port);
        wchar_t friendly[kMaxText] = {};
        if (property(ports, device, SPDRP_FRIENDLYNAME, friendly)) {
            found.friendly[name] = files::utf8_text(friendly);
        }
        if (on_usb(ports, device)) {
            found.usb.insert(name);
        }
    }
    SetupDiDestroyDeviceInfoList(ports);
    return found;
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
    const PortsClass described = ports_class();
    return com_port_list(registered_ports(), described.friendly, described.usb);
}

}  // namespace k40::serial
