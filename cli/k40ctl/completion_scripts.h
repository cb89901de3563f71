// Shell completions of k40ctl for bash, zsh and fish, written from its command tree.
#pragma once

#include <string>

#include "command_tree.h"

namespace k40::cli {

enum class CompletionShell { Bash, Zsh, Fish };

/// @return the completion script of @p tree (k40ctl's commands) for @p shell. The value of an
/// option that names its choices completes to them, one whose value is a DEVICE to the serial
/// devices that "k40ctl ports" lists, any other value and the operands of a command to file names.
std::string completion_script(const TreeCommand& tree, CompletionShell shell);

}  // namespace k40::cli
