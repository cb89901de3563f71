// Environment variables, processes and new temporary folders for tests, the same on every
// system.
#pragma once

#include <string>

namespace k40::test {

/// Sets the environment variable @p name to @p value.
void set_env(const std::string& name, const std::string& value);
/// Removes the environment variable @p name.
void unset_env(const std::string& name);

/// @return the number of a process that ran and has ended (a child started and waited for).
long ended_process_id();
/// @return the number of another process that runs now (the parent of this one on POSIX).
long running_process_id();

/// Creates a new empty folder in the system's temporary folder, named @p prefix and a random
/// suffix. @return its path, or "" when none could be made.
std::string make_temp_folder(const std::string& prefix);

}  // namespace k40::test
