// Setting any line speed on Linux, including rates that have no B-constant.
#pragma once

#include <cstdint>

namespace k40::serial::detail {

/// Sets input and output speed of the terminal @p fd to @p rate bits per second, keeping every
/// other setting. @return true when the driver accepted it.
bool set_line_speed(int fd, int32_t rate);

}  // namespace k40::serial::detail
