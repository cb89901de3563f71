// k40ctl completion SHELL: the shell completion script, from k40ctl's own commands. The hidden
// "man-options" gives the option sections of the manual page the same way.
#include <iostream>
#include <memory>
#include <string>

#include "command_tree.h"
#include "commands.h"
#include "completion_scripts.h"
#include "exit_codes.h"
#include "manual_sections.h"

namespace k40::cli {

void add_completion_commands(CLI::App& app, CommandResult& result) {
    auto shell = std::make_shared<std::string>();
    auto* cmd = app.add_subcommand(
        "completion", "Print the shell completion script of k40ctl (bash, zsh or fish)");
    cmd->add_option("SHELL", *shell, "bash, zsh or fish")
        ->required()
        ->check(CLI::IsMember({"bash", "zsh", "fish"}));
    cmd->footer(
        "An installed k40ctl brings its completions along; these are for a k40ctl run from a\n"
        "build folder.\n"
        "Examples:\n"
        "  source <(k40ctl completion bash)\n"
        "  k40ctl completion zsh > ~/.zfunc/_k40ctl   # a folder in $fpath\n"
        "  k40ctl completion fish > ~/.config/fish/completions/k40ctl.fish");
    cmd->callback([&app, &result, shell] {
        const CompletionShell which = *shell == "bash"  ? CompletionShell::Bash
                                      : *shell == "zsh" ? CompletionShell::Zsh
                                                        : CompletionShell::Fish;
        std::cout << completion_script(read_command_tree(app), which);
        result.code = std::cout.flush() ? kExitOk : kExitFile;
    });

    auto* manual = app.add_subcommand("man-options", "The manual page's option sections (roff)");
    manual->group("");  // for the build, not for users: no help, no completion
    manual->callback([&app, &result] {
        std::cout << manual_sections(read_command_tree(app));
        result.code = std::cout.flush() ? kExitOk : kExitFile;
    });
}

}  // namespace k40::cli
