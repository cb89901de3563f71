// Which port the user chose (COM1 to COM50 by number, or a device path), how the pages name it,
// and the port the tool has open now. Shared by the window and k40ctl.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial/serial_devices.h"

namespace k40::app {

/// A port as the user chose it: COM<index + 1> (index 0 to 49), or a device path.
struct PortChoice {
    int32_t index = -1;  ///< 0 to 49 for COM1 to COM50; -1 when a path is chosen
    std::string path;    ///< the device path when index is -1

    bool isNumbered() const { return index >= 0; }
    bool operator==(const PortChoice&) const = default;
};

/// The port list of the Setting page: each device present first, as
/// "<path>  <description>  (<by-id name>)" (the parts the system gives), then "COM1" to "COM50".
std::vector<std::string> port_list_texts(const std::vector<serial::SerialDeviceInfo>& devices);

/// Reads what the port box holds, up to the first blank (a list entry may carry a description
/// after it): "COM1" to "COM50" (any case) give that port; COM51 to COM256 give the path "COM<n>"
/// (which the system opens by its device path); a text that starts with "/" or "\\" gives that
/// device path (an entry of the device list, a typed path such as the simulator's "/dev/pts/4"),
/// except that "\\.\COM<n>" gives COM<n> as above. @return nothing for an empty text or anything
/// else (a port that cannot exist).
std::optional<PortChoice> port_choice_from_text(const std::string& text);

/// @return the device to open: the path, or the device of COM<index + 1>.
std::string port_choice_device(const PortChoice& choice);

/// The port label of the pages: "No port is open!", "COM%d is open!" for a numbered port,
/// "<path> is open!" for a device path; "<path> is open! (simulated printer)" when @p simulated.
std::string port_status_text(bool open, const PortChoice& choice, bool simulated = false);

/// The port the tool has open now (set when start-up or the Setting page opens one; kept after
/// a close, like portIndex). Thread safety: the user-interface thread only.
const PortChoice& current_port();
void set_current_port(const PortChoice& choice);

/// The device path of the simulated printer the tool started in-process ("" when none).
/// Thread safety: the user-interface thread only.
void set_simulated_port(const std::string& path);

/// The status text of the open port: port_status_text(sharedPort is open, current_port(), the
/// current port is the simulated printer's).
std::string current_port_status();

}  // namespace k40::app
