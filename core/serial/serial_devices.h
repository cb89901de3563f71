// The serial devices present on this machine, for the port choice of the window and k40ctl.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace k40::serial {

struct SerialDeviceInfo {
    std::string path;         ///< device to open, such as "/dev/ttyUSB0" or "COM5"
    std::string description;  ///< USB product name (with manufacturer) where known, else empty
    std::string byId;  ///< its name in /dev/serial/by-id where the system gives one, else empty
    /// The port is a USB serial adapter (or a USB printer's own serial port), not a motherboard
    /// or Bluetooth port: the ports a station takes when told to take every port.
    bool usb = false;
};

#ifdef _WIN32
/// Lists the COM ports present (the names the drivers registered under
/// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM), in port number order, with the friendly
/// names of the setup API's Ports class where the driver gives one; a port is USB when its
/// device's enumerator is USB's (or FTDI's bus driver) or a hardware id names a USB vendor.
std::vector<SerialDeviceInfo> list_serial_devices();
#else
/// Lists /dev/ttyUSB*, /dev/ttyACM*, /dev/rfcomm* and the /dev/ttyS* ports that have a UART,
/// sorted by kind and number, with the USB product name that sysfs gives and the name of the
/// link in <dev_dir>/serial/by-id that points at it. A port is USB when its driver is a USB one
/// (ttyUSB, ttyACM), its by-id name says so ("usb-..."), or a device above it in sysfs belongs
/// to the usb subsystem.
/// @p dev_dir and @p sysfs_tty_dir are the folders to look in (tests point them at a fake tree).
std::vector<SerialDeviceInfo> list_serial_devices(
    const std::string& dev_dir = "/dev", const std::string& sysfs_tty_dir = "/sys/class/tty");
#endif

/// The COM port list made from the port names a system registered (such as "COM12") and their
/// friendly names by port name: sorted by number, without repeats; names that are not COM<n> are
/// left out. Every port keeps its name ("COM60") as its path, as the user knows it. The ports
/// named in @p usb (by the same names as @p friendly) are USB ones.
std::vector<SerialDeviceInfo> com_port_list(const std::vector<std::string>& names,
                                            const std::map<std::string, std::string>& friendly,
                                            const std::set<std::string>& usb = {});

}  // namespace k40::serial
