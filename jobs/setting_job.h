// The Setting job: the port choice and the rules of the Setting page and k40ctl settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings_store.h"
#include "serial/serial_devices.h"

// Which port the user chose (COM1 to COM50 by number, or a device path), how the pages name it,
// and the port the tool has open now. Shared by the window and k40ctl.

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

// The Setting page's rules without the window: the number fields, opening the chosen port and
// storing the connection values, closing the port.

namespace k40::app {

inline constexpr const char* kNoPortSelected = "Maybe no port is selected!";
inline constexpr const char* kSettingTitle = "Setting";
inline constexpr const char* kEnterInteger = "Please enter an integer.";
/// Shown when the baud rate box holds a rate typed by hand that is not offered.
inline constexpr const char* kChooseBaudRate =
    "Please choose one of the baud rates in the list (9600, 19200, 38400, 57600, 115200).";

/// Ranges of the two number fields.
inline constexpr int32_t kFrameSizeMin = 1;
inline constexpr int32_t kFrameSizeMax = 9999;
inline constexpr int32_t kTimeoutMin = 1;
inline constexpr int32_t kTimeoutMax = 500;

/// Checks one number field as typed. A decimal integer (optional sign, blanks around it
/// allowed) within @p low to @p high is taken into @p value and gives "". Otherwise @p value
/// keeps its last good value and the result is the prompt: "Please enter an integer." or
/// "Please enter an integer between <low> and <high>.".
std::string integer_field_prompt(const std::string& text, int32_t low, int32_t high,
                                 int32_t& value);

/// Reads the baud rate box: one of baudChoices as decimal text (blanks around it allowed).
/// @return nothing for any other text.
std::optional<int32_t> baud_choice_from_text(const std::string& text);

struct PortOpenOutcome {
    bool opened = false;
    std::string message;  ///< the failure text to show ("" when opened)
    std::string reason;   ///< why the system refused, for a technician ("" when unknown)
};

/// Opens @p choice at @p baudRate as the shared port (sharedPort, baudRate, portIndex and
/// current_port set on success) and then stores COM, BAUD, TIMEOUT and FRAMESIZE, in that order,
/// with DEVICE set to the path of a device path choice and emptied for COMn. A write failure of
/// the store is not reported. Does nothing and reports success when a port is already open.
/// Thread safety: the user-interface thread, while no exchange runs.
PortOpenOutcome open_and_store_port(SettingsStore& store, const PortChoice& choice,
                                    int32_t baudRate, int32_t timeoutSetting, int32_t frameSize);

/// Opens @p choice at the current baudRate as the shared port without storing anything (the
/// window's --port and --simulate). @return as open_and_store_port.
PortOpenOutcome open_shared_port(const PortChoice& choice);

/// Closes the shared port; asks a running download to stop first. Nothing is stored.
/// @return false when no port was open.
bool close_shared_port(bool downloadRunning);

}  // namespace k40::app
