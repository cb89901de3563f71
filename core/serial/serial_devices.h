// The serial devices present on this machine, for the port choice of the window and k40ctl.
#pragma once

#include <string>
#include <vector>

namespace k40::serial {

struct SerialDeviceInfo {
    std::string path;         ///< device path to open, such as "/dev/ttyUSB0"
    std::string description;  ///< USB product name (with manufacturer) where known, else empty
};

/// Lists /dev/ttyUSB*, /dev/ttyACM*, /dev/rfcomm* and the /dev/ttyS* ports that have a UART,
/// sorted by kind and number, with the USB product name that sysfs gives.
/// @p dev_dir and @p sysfs_tty_dir are the folders to look in (tests point them at a fake tree).
std::vector<SerialDeviceInfo> list_serial_devices(
    const std::string& dev_dir = "/dev", const std::string& sysfs_tty_dir = "/sys/class/tty");

}  // namespace k40::serial
