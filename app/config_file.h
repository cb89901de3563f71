// Where the configuration file is looked for after the working directory: the part of the
// configuration reader that differs between systems.
#pragma once

#include <string>

namespace k40::app::detail {

/// The path tried when "K40DeviceManager.ini" is not in the working directory, for @p home, the
/// value of HOME (null when HOME is not set):
/// - Windows: HOME with every "/" turned into "\", then "/" unless it now ends with "\", then the
///   file name ("C:\home" gives "C:\home/K40DeviceManager.ini"); without HOME
///   "c:\etc\K40DeviceManager.ini";
/// - elsewhere: HOME, "/" unless it ends with one, the file name; without HOME
///   "/etc/K40DeviceManager.ini".
std::string fallback_config_path(const char* home);

}  // namespace k40::app::detail
