// Whether a port's device is present and which printer is on it: what the station's --repeat
// watches to see one printer unplugged and the next plugged in.
#pragma once

#include <string>

namespace k40::station {

/// The device @p port names: "\\.\COM8" (any case) as COM8, and on POSIX COMn as its device
/// path (/dev/ttyS<n-1>), as k40ctl --port takes them; any other name as it is.
std::string port_device(const std::string& port);

/// The printer on @p port as a text that changes when another printer is plugged in: the device
/// it leads to, with its USB product name and /dev/serial/by-id name (which hold the USB serial
/// number). Empty when the port's device is not present.
std::string port_identity(const std::string& port);

/// Where @p port leads (symbolic links followed), to see one port given twice.
std::string port_location(const std::string& port);

/// The USB product name of the printer on @p port, or empty.
std::string port_usb_name(const std::string& port);

}  // namespace k40::station
