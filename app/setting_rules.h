// The Setting page's rules without the window: the number fields, opening the chosen port and
// storing the connection values, closing the port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/port_choice.h"
#include "app/settings_store.h"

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
