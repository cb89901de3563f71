// Small pieces of file writing shared by the modules that must never leave a half-written file.
#pragma once

#include <string_view>

namespace k40::files {

/// Writes all of @p text to the descriptor @p fd, retrying short and interrupted writes.
/// @return false on a write error (part of the text may have been written).
bool write_all(int fd, std::string_view text);

}  // namespace k40::files
