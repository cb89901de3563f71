// How k40ctl tells a usage error: on the error stream with the program's name in front, naming
// the word it did not take and, where one is close, the option or subcommand that was meant.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace k40::cli {

/// The name among @p names that @p word was most likely meant to be (a slip of a letter or two,
/// two letters swapped, or the start of exactly that name), or "" when none is that close.
/// Leading dashes take no part in the comparison.
std::string near_match(const std::string& word, const std::vector<std::string>& names);

/// Tells the usage error @p error of a parse of @p app on the error stream, as
/// "k40ctl: <what>": an unknown option or subcommand with its near match ("did you mean") or the
/// subcommands there are, an option of k40ctl given after the subcommand, or CLI11's own text.
void tell_usage_error(const CLI::App& app, const CLI::Error& error);

}  // namespace k40::cli
