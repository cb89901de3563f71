// The run list: the serial numbers of the printers a run is for, one per line. A printer whose
// serial is not on it is refused, and the run is reconciled against it at the end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace k40::station {

/// The largest run list read.
inline constexpr size_t kMaxListFileBytes = 4 * 1024 * 1024;

struct RunListLoad {
    std::vector<std::string> serials;  ///< in the file's order
    std::string error;  ///< "" or "<file>: <why>", "<file>:<line>: <why>" for a line's problem
};

/// Reads the run list at @p path: one serial per line, blanks around it removed, blank lines
/// skipped. A line that is no serial number (serial_problem) or repeats an earlier one is an
/// error naming its line; so is a list without any serial.
RunListLoad load_run_list(const std::string& path);

/// @p text without the spaces and tabs around it.
std::string trim_blanks(const std::string& text);

}  // namespace k40::station
