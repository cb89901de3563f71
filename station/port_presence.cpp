// A port's device and its USB names, from the serial device list.
#include "port_presence.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "serial/com_port.h"
#include "serial/serial_devices.h"

namespace k40::station {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The listed device @p port names (by its path or, on POSIX, where it leads), or null.
const serial::SerialDeviceInfo* find_device(const std::vector<serial::SerialDeviceInfo>& devices,
                                            const std::string& port) {
    const std::string place = port_location(port);
    const std::string device_name = lower(port_device(port));
    for (const serial::SerialDeviceInfo& device : devices) {
        if (lower(device.path) == device_name || port_location(device.path) == place) {
            return &device;
        }
    }
    return nullptr;
}

}  // namespace

std::string port_device(const std::string& port) {
    const std::string name = serial::com_display_name(port);
#ifdef _WIN32
    return name;
#else
    const uint32_t number = serial::com_port_number(name);
    return number != 0 ? serial::com_port_name(number) : name;
#endif
}

std::string port_location(const std::string& port) {
    const std::string device = port_device(port);
#ifdef _WIN32
    return lower(device);
#else
    std::error_code error;
    const std::filesystem::path place = std::filesystem::canonical(device, error);
    return error ? device : place.string();
#endif
}

std::string port_identity(const std::string& port) {
    const std::vector<serial::SerialDeviceInfo> devices = serial::list_serial_devices();
    const serial::SerialDeviceInfo* device = find_device(devices, port);
#ifdef _WIN32
    return device ? device->path + "|" + device->description : std::string();
#else
    // Devices the list does not show (a pseudo-terminal, a link to one) count while they exist.
    std::error_code error;
    if (!std::filesystem::exists(port_device(port), error)) {
        return {};
    }
    const std::string place = port_location(port);
    return device ? place + "|" + device->description + "|" + device->byId : place;
#endif
}

std::string port_usb_name(const std::string& port) {
    const std::vector<serial::SerialDeviceInfo> devices = serial::list_serial_devices();
    const serial::SerialDeviceInfo* device = find_device(devices, port);
    return device ? device->description : std::string();
}

}  // namespace k40::station
