// Small pieces of file writing shared by the modules that must never leave a half-written file.
#pragma once

#include <string>
#include <string_view>

namespace k40::files {

/// Writes all of @p text to the descriptor @p fd, retrying short and interrupted writes.
/// @return false on a write error (part of the text may have been written).
bool write_all(int fd, std::string_view text);

/// @return the folder of @p path: the part before its last '/', "/" for a file in the root, "."
///         when it has no '/'.
std::string folder_of(const std::string& path);

}  // namespace k40::files
