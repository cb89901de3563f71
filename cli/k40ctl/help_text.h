// The help texts as this system's user types them: its port names, its path separator, and no
// example of the simulated printer where the build has none.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace k40::cli {

/// @p text with "/dev/ttyUSB0" turned into @p port and "../Log/" into @p log_folder; unless
/// @p simulator, without the lines that use "--simulate" (and without an "Example:" or
/// "Examples:" line that is left with no example).
std::string adapt_help_text(const std::string& text, const std::string& port,
                            const std::string& log_folder, bool simulator);

/// Adapts the footers of @p app and of all its subcommands to this build.
void adapt_help_texts(CLI::App& app);

}  // namespace k40::cli
