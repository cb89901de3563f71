// The command line as k40ctl reads it, the same on every system: the arguments as text of one
// character set, and the conversions of the values that the device library takes in the
// system's own character set (native print text, file names, the device serial number).
//
// On Windows the arguments are read from the wide (UTF-16) command line and given as UTF-8, so
// that no typed character is lost to the ANSI code page; native values are converted to that code
// page, strictly. Elsewhere the arguments are the locale's bytes, which are native already.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace k40::cli {

/// @return the program's arguments, @p argv[0] included.
std::vector<std::string> command_line_arguments(int argc, char** argv);

/// Converts @p text (an argument as command_line_arguments gives it) to the system's character
/// set. @return false, leaving @p native as it was, when a character has no place in it.
bool native_argument(const std::string& text, std::string& native);

/// The character set of native_argument in messages: "the ANSI code page (1252)", or the
/// locale's character set.
std::string native_argument_character_set();

/// A CLI11 transform that turns an option's value into native text with native_argument, and
/// refuses (a usage error) a value that cannot be.
CLI::Validator native_value();

}  // namespace k40::cli
