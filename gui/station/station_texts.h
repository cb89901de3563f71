// The station window's own texts: the summary line at a run's end, the question before closing
// while printers run.
#pragma once

#include <string>
#include <vector>

#include "station_supervisor.h"

namespace k40::gui {

inline constexpr const char* kStationCloseQuestion =
    "Printers are still running. Stop them and close the window?";
inline constexpr const char* kStationStopping =
    "Stopping every printer; each ends its current step safely first.";

/// The line below the tiles when a run with @p result (a kStation* result) has ended on @p states:
/// "All 4 printers passed.", or "2 of 4 printers passed. Failed: /dev/ttyUSB1, /dev/ttyUSB3.
/// Stopped: /dev/ttyUSB2."; for a run that repeated on new printers, the printers taken through
/// and how many failed.
std::string station_summary(const std::vector<station::PortState>& states, int result);

}  // namespace k40::gui
