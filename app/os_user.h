// Who runs the program: the operating system's login name, which the injection records and the
// station's reports name as the operator unless one is given.
#pragma once

#include <string>

namespace k40::app {

/// The login name of the user the program runs as, in UTF-8: on POSIX systems that of the
/// effective user id (the password database), else LOGNAME or USER; on Windows GetUserNameW's.
/// "" when it cannot be told. Any thread may call it.
std::string os_user_name();

}  // namespace k40::app
