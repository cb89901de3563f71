// Start-up without the window: the steps the window and the command-line tool both run before
// anything else. Loads the connection settings (creating the store on first run), opens the
// trace outputs named in the configuration file, writes the first trace line and opens the
// stored port.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "connection_settings.h"
#include "settings_store.h"

namespace k40::app {

/// Shown when the stored port cannot be opened (two leading blanks).
inline constexpr const char* kPortOpenFailed =
    "  This port cannot be accessed. It probably does not exist or is already in use.";

struct StartupResult {
    ConnectionSettings settings;  ///< as loaded (frame size and baud rate made usable)
    SettingsStore::OpenResult store = SettingsStore::OpenResult::Unavailable;
    bool portTried = false;   ///< a stored port was to be opened
    bool portOpened = false;  ///< it opened: sharedPort holds it
    std::string portMessage;  ///< kPortOpenFailed when it was tried and did not open, else ""
    /// With portMessage: the reason the system gave, as a second line to show under it (one line,
    /// see serial::com_last_open_error); else "".
    std::string portReason;
};

/// Runs start-up:
/// 1. opens @p store (created with COM 255, BAUD 115200, TIMEOUT 240, FRAMESIZE 3500 on first
///    run; when it can be neither opened nor created, these values apply and nothing is
///    written);
/// 2. reads COM, BAUD, FRAMESIZE, TIMEOUT (a missing value keeps its start value: 255, 115200,
///    0, 0) and DEVICE; a frame size outside 1 to 9999 becomes 3500, a baud rate that is not a
///    standard rate becomes 115200 (each with a trace line);
/// 3. reads "Log" and "CommuLog" from the configuration file, opens both sink lists and installs
///    the "Log" list, followed by @p extraTraceSinks (streams of the caller, never closed here),
///    as the trace sinks; writes the trace line "begin 999";
/// 4. sets portIndex, baudRate and the download frame size, and, unless @p openStoredPort is
///    false (a caller that was given another port), opens the stored port
///    (stored_port_device); sharedPort gets the handle.
/// @return what the caller shows or needs. Never shows anything itself.
/// Thread safety: run once on the main thread before any worker thread exists.
StartupResult run_startup(SettingsStore& store, bool openStoredPort = true,
                          const std::vector<std::FILE*>& extraTraceSinks = {});

/// The device of the stored port: DEVICE when it is set, else the path of COM<portIndex + 1>
/// when portIndex is 0 to 49, else "" (no port chosen).
std::string stored_port_device(const ConnectionSettings& settings);

/// The streams of the "CommuLog" value, opened at start-up and never written.
const std::vector<std::FILE*>& commu_log_sinks();

/// Closes the trace and CommuLog streams opened by run_startup and installs no trace sink.
void close_startup_sinks();

}  // namespace k40::app
