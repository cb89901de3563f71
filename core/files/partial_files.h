// Names of files being written, and the removal of those that a killed run left behind.
//
// A file is written under a partial name beside its destination and renamed into place when
// complete: "<destination>.k40part.<pid>.<n>.<host>" (the writing process, a counter, the host
// name). A run that was killed leaves such a file; the next write into the same folder removes
// the partial files of this host whose process no longer exists. Nothing else is ever removed.
//
// Thread safety: may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace k40::files {

/// The text that marks a partial file's name.
inline constexpr const char* kPartialMark = ".k40part.";

/// @return the partial name of @p destination for this process with the counter @p n.
std::string partial_file_name(const std::string& destination, uint32_t n);

/// Removes, in the folder of @p destination, every regular file whose name is a partial name of
/// this host whose process has ended. Each removal is traced ("removed <name>, left by a run
/// that ended").
/// @return the number of files removed.
int32_t remove_stale_partial_files(const std::string& destination);

}  // namespace k40::files
