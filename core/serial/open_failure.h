// Why a port could not be opened, in words a technician can act on: the device is missing, the
// user may not open it (and which group to join), or another process holds it (and which one).
//
// Thread safety: every function may be called from any thread; the last reason is kept per
// thread.
#pragma once

#include <cstdint>
#include <string>

namespace k40::serial {

/// What kind of failure the opener met.
enum class OpenProblem {
    NoDevice,          ///< no such device node, or no device behind it
    PermissionDenied,  ///< the user may not read and write it
    Busy,              ///< another process (or this one) has it open exclusively
    NotSerial,         ///< it opened, but it is not a terminal device
    LineRefused,       ///< the device refused the line settings
    Other,             ///< any other system error (systemError)
};

/// Everything the reason text is made from; gather_open_failure fills it from the system.
struct OpenFailureFacts {
    std::string path;
    OpenProblem problem = OpenProblem::Other;
    int systemError = 0;       ///< errno of the failing call, for Other
    int32_t baud = 0;          ///< the rate asked for, for LineRefused
    std::string group;         ///< PermissionDenied: the group of the device node ("" unknown)
    std::string owner;         ///< PermissionDenied: the owner of the device node
    bool groupMayUse = false;  ///< PermissionDenied: the group may read and write it
    std::string user;          ///< PermissionDenied: the user running this program
    int32_t holderPid = 0;     ///< Busy: the process holding the device; 0 unknown
    std::string holderName;    ///< Busy: that process's name
    bool heldHere = false;     ///< Busy: this process holds it
};

/// The process that holds a device open.
struct DeviceHolder {
    int32_t pid = 0;  ///< 0 when none was found
    std::string name;
};

/// The reason as one line without a line break, beginning with the path, for example
/// "/dev/ttyUSB0: permission denied; join the group 'dialout' that owns it (sudo usermod -aG
/// dialout anna), then log in again".
std::string open_failure_text(const OpenFailureFacts& facts);

/// Fills the facts of a failure of @p path: @p problem and @p system_error as the opener met
/// them, and from the system the owner and group of the device node (PermissionDenied) or the
/// process holding it (Busy).
OpenFailureFacts gather_open_failure(const std::string& path, OpenProblem problem, int system_error,
                                     int32_t baud);

/// The process holding @p path: the holder of its flock lock (/proc/locks), else a process with
/// a descriptor of the same device (/proc/<pid>/fd), another process preferred to this one.
/// Only processes whose descriptors this user may see are found.
DeviceHolder find_device_holder(const std::string& path);

/// Records @p reason as the last open failure of the calling thread ("" after a success).
void set_last_open_error(std::string reason);

}  // namespace k40::serial
