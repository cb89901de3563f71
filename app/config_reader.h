// The configuration file reader: keys of the section "GENERAL" of "K40DeviceManager.ini", in the
// common sections-and-keys text form. The file is opened anew for every key; nothing is kept.
//
// Where the file is looked for (the first that opens wins): the working directory; then
// $HOME/K40DeviceManager.ini when HOME is set; else /etc/K40DeviceManager.ini.
//
// Thread safety: may be called from any thread; messages go to the error stream
// (trace_err_printf).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace k40::app {

inline constexpr const char* kConfigFileName = "K40DeviceManager.ini";
inline constexpr const char* kConfigSection = "GENERAL";
/// A value holds at most this many characters; a longer one is cut to it.
inline constexpr size_t kMaxConfigValue = 999;
/// One read takes at most this many characters of a line; the rest is read as the next line.
inline constexpr size_t kMaxConfigLine = 4095;

enum ConfigResult {
    kConfigFound = 0,           ///< the key was found; its value is in the caller's text
    kConfigNoFileHome = 1,      ///< no file found, HOME was set
    kConfigNoFileNoHome = 2,    ///< no file found, HOME was not set
    kConfigNoSection = 3,       ///< the file has no section "GENERAL"
    kConfigKeyNotInSection = 4  ///< the section was found, the key not in it
};

/// Looks up @p key (case-sensitive) in the section "GENERAL": the first line "key = value" in
/// the section wins; keyword and value are trimmed of spaces (only the space character).
/// Writes to the error stream: "cannot read config-file (%s:[%s] %s)\n" when no file opens,
/// "%s:%d sectionnames must be enclosed in '[' ']' \n" for a header without "]", and
/// "%s:%d keyword and value must be separated with '=' (%s)\n" for a line of the section
/// without "=" that is not blank.
/// @param value  out: the value, only when the result is kConfigFound
/// @return one of the five ConfigResult codes.
ConfigResult read_config_value(const std::string& key, std::string& value);

/// The reading step of read_config_value on an open @p file, named @p path in the messages.
/// @return kConfigFound, kConfigNoSection or kConfigKeyNotInSection. Leaves @p file open.
ConfigResult read_config_stream(std::FILE* file, const std::string& path, const std::string& key,
                                std::string& value);

/// Removes trailing and then leading space characters (tabs stay) of @p text in place.
/// @return @p text.
char* trim_spaces(char* text);

}  // namespace k40::app
