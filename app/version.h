// The version of the tool and when it was built.
#pragma once

#include <string>

namespace k40::app {

inline constexpr const char* kVersion = "1.1.28";

/// @return the build date as the compiler gives it, month abbreviation, day and year
///         ("May 17 2010").
const char* build_date();
/// @return the build time, hours, minutes and seconds ("10:15:43").
const char* build_time();

/// What --version prints after the program's name: "1.1.28 (built May 17 2010 10:15:43)".
std::string version_text();

}  // namespace k40::app
