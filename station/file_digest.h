// The SHA-256 of a file a job writes into a printer, checked against the digest the job pins it
// to: before any printer starts, and again just before the file is sent.
#pragma once

#include <string>

namespace k40::station {

/// The bare name of @p path (what the printer's records keep of a firmware file).
std::string bare_file_name(const std::string& path);

/// Computes the SHA-256 of the file @p path into @p digest (64 lower-case hexadecimal digits).
/// When @p pinned is not empty the file must have that digest.
/// @return "" when it does; else "<name>: SHA-256 <actual> differs from the pinned <pinned>", or
/// "<name>: <why it cannot be read>".
std::string check_file_digest(const std::string& path, const std::string& pinned,
                              std::string& digest);

}  // namespace k40::station
