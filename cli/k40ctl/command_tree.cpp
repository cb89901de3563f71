/*
 * Walks a CLI11 application from its root down and copies the visible commands, with their visible
 * options, into nested TreeCommand values. read_command calls itself for the subcommands and hands
 * down its own path, which a child extends with its name. read_option turns one option into its
 * typed names, value name and choices, and takes the last two from CLI11's type text.
 */
#include "command_tree.h"

namespace k40::cli {
namespace {

// "TEXT:{ipek,bdk}" (an IsMember check) gives ipek and bdk.
std::vector<std::string> choices_of(const std::string& type_name) {
    std::vector<std::string> choices;
    const size_t open = type_name.find('{');
    const size_t close = type_name.find('}', open);
    if (open == std::string::npos || close == std::string::npos) {
        return choices;
    }
    const std::string list = type_name.substr(open + 1, close - open - 1);
    // For "ipek,bdk", of size 8, the items end at 4 and then, through std::min, at 8; at becomes 9
    // and the loop ends. Empty items are skipped.
    for (size_t at = 0; at <= list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        if (comma > at) {
            choices.push_back(list.substr(at, comma - at));
        }
        at = comma + 1;
    }
    return choices;
}

TreeOption read_option(const CLI::Option& option) {
    TreeOption read;
    read.positional = option.nonpositional() == false;
    if (read.positional) {
        read.names.push_back(option.get_name(true));
    }
    for (const std::string& name : option.get_snames()) {
        read.names.push_back("-" + name);
    }
    for (const std::string& name : option.get_lnames()) {
        read.names.push_back("--" + name);
    }
    // A flag has type size 0 and keeps an empty valueName, which the completion scripts read as
    // "no value follows".
    if (option.get_type_size() != 0) {
        const std::string type_name = option.get_type_name();
        // "TEXT:FILE" (an ExistingFile check) names a file.
        read.valueName = type_name.find("FILE") != std::string::npos
                             ? "FILE"
                             : type_name.substr(0, type_name.find(':'));
        read.choices = choices_of(type_name);
    }
    read.description = option.get_description();
    read.required = option.get_required();
    read.many = option.get_items_expected_max() > 1;
    return read;
}

TreeCommand read_command(const CLI::App& app, const std::string& parent_path) {
    TreeCommand command;
    // The root and its direct subcommands both come with an empty parent path, so the missing
    // parent is what marks the root.
    command.name = parent_path.empty() && app.get_parent() == nullptr ? "" : app.get_name();
    command.path = parent_path.empty() ? command.name : parent_path + " " + command.name;
    command.description = app.get_description();
    command.footer = app.get_footer();
    command.passesArguments = app.get_prefix_command();
    for (const CLI::Option* option : app.get_options()) {
        if (!option->get_group().empty()) {
            command.options.push_back(read_option(*option));
        }
    }
    // The empty filter yields every subcommand; without an argument CLI11 returns just those
    // parsed from the command line. A hidden one is dropped with all below it.
    for (const CLI::App* sub : app.get_subcommands({})) {
        if (!sub->get_group().empty()) {
            command.commands.push_back(read_command(*sub, command.path));
        }
    }
    return command;
}

}  // namespace

TreeCommand read_command_tree(const CLI::App& app) {
    return read_command(app, "");
}

}  // namespace k40::cli
