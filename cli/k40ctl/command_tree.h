// k40ctl's commands and options as plain data, read from the CLI11 application itself: the
// source of its shell completions and of its manual page's option lists, so that neither can
// drift from the program.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace k40::cli {

struct TreeOption {
    std::vector<std::string> names;    ///< "-p", "--port"; a positional's one name ("FILE")
    std::string valueName;             ///< "DEVICE", "TEXT", ...; empty for a flag
    std::vector<std::string> choices;  ///< the values it accepts, when it checks them
    std::string description;
    bool positional = false;
    bool required = false;
    bool many = false;  ///< takes any number of values (a list of files)
};

struct TreeCommand {
    std::string name;  ///< empty for k40ctl itself
    std::string path;  ///< the names from k40ctl down, joined by blanks ("dukpt inject")
    std::string description;
    std::string footer;
    bool passesArguments = false;  ///< every argument after it goes to another program (sim)
    std::vector<TreeOption> options;
    std::vector<TreeCommand> commands;
};

/// @return the visible commands and options of @p app (hidden ones, in no group, are left out).
TreeCommand read_command_tree(const CLI::App& app);

}  // namespace k40::cli
