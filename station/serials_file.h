// Serial numbers given ahead for a station's ports (k40ctl station run --serials FILE): lines
// "PORT SERIAL"; each port's printers take its lines in the file's order.
#pragma once

#include <string>
#include <vector>

namespace k40::station {

struct PortSerial {
    std::string port, serial;
};

struct SerialsLoad {
    std::vector<PortSerial> serials;  ///< in the file's order
    std::string error;  ///< "" or "<file>: <why>", "<file>:<line>: <why>" for a line's problem
};

/// Reads the serials file at @p path: on each line the port, then after the first run of blanks
/// the serial (the rest of the line, blanks at its end removed). Blank lines are skipped; a line
/// without a serial, or whose serial is not one (serial_problem), is an error naming its line.
SerialsLoad load_serials_file(const std::string& path);

}  // namespace k40::station
