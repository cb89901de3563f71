// Whether a path lies on a network file system, where SQLite's locks do not hold across
// computers: each host keeps its own lock index, so two stations could both take one KSN.
//
// Thread safety: any thread may call it.
#pragma once

#include <string>

namespace k40::ledger {

/// @return the kind of network file system that holds @p path ("NFS", "SMB/CIFS", "a UNC path",
///         "a network drive", ...), judged by the nearest folder of @p path that exists; "" when
///         it is local or cannot be told.
std::string network_file_system(const std::string& path);

}  // namespace k40::ledger
