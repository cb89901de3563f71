// The serial devices present on this machine, for the port choice of the window and k40ctl.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace k40::serial {

struct SerialDeviceInfo {
    std::string path;         ///< device to open, such as "/dev/ttyUSB0" or "COM5"
    std::string description;  ///< USB product name (with manufacturer) where known, else empty
    std::string byId;  ///< its name in /dev/serial/by-id where the system gives one, else empty
};

#ifdef _WIN32
/// Lists the COM ports present (the names the drivers registered under
/// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM), in port number order, with the friendly
/// names of the setup API's Ports class where the driver gives one.
std::vector<SerialDeviceInfo> list_serial_devices();
#else
/// Lists /dev/ttyUSB*, /dev/ttyACM*, /dev/rfcomm* and the /dev/ttyS* ports that have a UART,
/// sorted by kind and number, with the USB product name that sysfs gives and the name of the
/// link in <dev_dir>/serial/by-id that points at it.
/// @p dev_dir and @p sysfs_tty_dir are the folders to look in (tests point them at a fake tree).
std::vector<SerialDeviceInfo> list_serial_devices(
    const std::string& dev_dir = "/dev", const std::string& sysfs_tty_dir = "/sys/class/tty");
#endif

/// The COM port list made from the port names a system registered (such as "COM12") and their
/// friendly names by port name: sorted by number, without repeats; names that are not COM<n> are
/// left out. Every port keeps its name ("COM60") as its path, as the user knows it.
std::vector<SerialDeviceInfo> com_port_list(const std::vector<std::string>& names,
                                            const std::map<std::string, std::string>& friendly);

}  // namespace k40::serial
