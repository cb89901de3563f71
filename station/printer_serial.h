// A printer's own serial number as the station takes it (scanned from its label or typed): one
// line of printable text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace k40::station {

inline constexpr size_t kMaxSerialLength = 64;

/// @return "" when @p serial can be a printer's serial number; else why not, in one line:
/// "the serial number is empty", "the serial number holds a control character", "the serial
/// number is longer than 64 characters".
std::string serial_problem(std::string_view serial);

}  // namespace k40::station
