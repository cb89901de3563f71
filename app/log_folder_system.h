// The system's part of choosing the injection log folder (log_folder_posix.cpp,
// log_folder_win.cpp); user_log_folder() of log_folder.h lives there too.
#pragma once

#include <string>

namespace k40::app {

/// @return true when this user may create files in the existing folder @p folder.
bool can_write_in(const std::string& folder);

/// Creates the missing folders above @p folder (not @p folder itself), private to the user where
/// the system has modes. Best effort: a failure shows when the log cannot make its folder.
void make_parent_folders(const std::string& folder);

}  // namespace k40::app
