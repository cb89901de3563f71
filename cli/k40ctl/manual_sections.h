// The OPTIONS and COMMANDS sections of the k40ctl manual page (roff), written from its command
// tree; the build puts them into the page's source (k40ctl.1.in).
#pragma once

#include <string>

#include "command_tree.h"

namespace k40::cli {

/// @return ".SH OPTIONS" (the global options) and ".SH COMMANDS" (each subcommand with its
/// operands, options and notes) for @p tree.
std::string manual_sections(const TreeCommand& tree);

}  // namespace k40::cli
