/*
 * Turns the command tree into a completion script for bash, zsh or fish. Each generator walks the
 * tree with for_each_command and fills text tables keyed by command path or by "path|option", then
 * joins them to fixed shell code. When the user asks for a completion, that shell code replays the
 * words typed so far to find the current command and whether an option still awaits its value, and
 * looks the answer up in the tables. The generators share value_completion and operand_completion,
 * whose result is either a blank-separated word list or one of the @ markers.
 */
#include "completion_scripts.h"

#include <functional>
#include <vector>

namespace k40::cli {
namespace {

// What completes the value of an option, or an operand of a command.
constexpr const char* kFiles = "@files";
// The bash and zsh scripts match the markers literally in their _k40ctl_complete, so a new
// spelling must be changed there as well; fish_option_line translates them into flags of
// "complete" instead.
constexpr const char* kPorts = "@ports";
constexpr const char* kNothing = "@none";  // any text: nothing to offer

// The first match decides: choices, then a DEVICE value, then files. Choices ipek and bdk give
// "ipek bdk"; the shells split that text at blanks, so a choice must not contain one.
std::string value_completion(const TreeOption& option) {
    if (!option.choices.empty()) {
        std::string words;
        for (const std::string& choice : option.choices) {
            words += (words.empty() ? "" : " ") + choice;
        }
        return words;
    }
    if (option.valueName == "DEVICE") {
        return kPorts;
    }
    // A positional without choices is offered files whatever its value name, while an option gets
    // them only for FILE. An option with a plain TEXT value ends up as @none.
    return option.positional || option.valueName == "FILE" ? kFiles : kNothing;
}

// The operands of a command: the choices of its operands, files, or nothing.
std::string operand_completion(const TreeCommand& command) {
    if (command.passesArguments) {
        return kFiles;
    }
    std::string words;
    for (const TreeOption& option : command.options) {
        if (option.positional) {
            const std::string completion = value_completion(option);
            // The tables know the command but not which operand is being typed, so one file
            // operand makes the answer files for all of them and the choices of the others are
            // dropped.
            if (completion == kFiles) {
                return kFiles;
            }
            words += (words.empty() ? "" : " ") + completion;
        }
    }
    return words;
}

// Visits a command before its subcommands, so the root, whose path is empty, comes first and table
// entries follow the order of the tree.
void for_each_command(const TreeCommand& command,
                      const std::function<void(const TreeCommand&)>& visit) {
    visit(command);
    for (const TreeCommand& sub : command.commands) {
        for_each_command(sub, visit);
    }
}

std::string joined_names(const std::vector<TreeCommand>& commands) {
    std::string names;
    for (const TreeCommand& sub : commands) {
        names += (names.empty() ? "" : " ") + sub.name;
    }
    return names;
}

std::string option_words(const TreeCommand& command) {
    std::string words;
    for (const TreeOption& option : command.options) {
        // A positional's name is a placeholder that nobody types, so it adds no word. The
        // conditional yields a vector by value, which the range-for keeps alive for the whole
        // loop.
        for (const std::string& name :
             option.positional ? std::vector<std::string>{} : option.names) {
            words += (words.empty() ? "" : " ") + name;
        }
    }
    return words;
}

// Text inside single quotes: for bash and zsh ' becomes '\'', for fish \' (and \ becomes \\).
std::string shell_quoted(const std::string& text, bool fish = false) {
    // With the text it's, bash and zsh get 'it'\''s' and fish gets 'it\'s'. Fish reads a backslash
    // inside single quotes as an escape, hence its doubling there. Empty text gives '', which is
    // still a word: the root's key depends on that.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += fish ? "\\'" : "'\\''";
        } else if (c == '\\' && fish) {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// The one-line form of a description.
std::string one_line(const std::string& text) {
    // The zsh tables hold one entry per line and are split at line breaks, and a fish "complete"
    // command is written on one line, so a break inside a description would cut an entry in two.
    std::string line = text;
    for (char& c : line) {
        if (c == '\n' || c == '\t') {
            c = ' ';
        }
    }
    return line;
}

std::string bash_script(const TreeCommand& tree) {
    std::string commands, options, values, operands;
    // Quoted paths joined by | into the pattern of a single case branch. When no command passes
    // its arguments on, the quoted pattern '|' fills the place, because a branch cannot do without
    // a pattern.
    std::string passes;
    for_each_command(tree, [&](const TreeCommand& command) {
        const std::string key = shell_quoted(command.path);
        if (command.passesArguments) {
            passes += (passes.empty() ? "" : "|") + key;
        }
        if (!command.commands.empty()) {
            commands += "        " + key +
                        ") REPLY=" + shell_quoted(joined_names(command.commands)) + " ;;\n";
        }
        // Written even when the command has no options. The other tables leave such commands out,
        // and their *) branch then answers with an empty REPLY, the same result.
        options += "        " + key + ") REPLY=" + shell_quoted(option_words(command)) + " ;;\n";
        for (const TreeOption& option : command.options) {
            // A flag gets no entry, so its lookup gives an empty REPLY and the word after it is
            // not taken for a value. An option with free text does get one, with @none: that is
            // not empty, so its value is skipped over.
            if (option.positional || option.valueName.empty()) {
                continue;
            }
            for (const std::string& name : option.names) {
                // The root's path is empty, so an option --port of the root would have the key
                // "|--port". The quotes keep | from separating two case patterns.
                values += "        " + shell_quoted(command.path + "|" + name) +
                          ") REPLY=" + shell_quoted(value_completion(option)) + " ;;\n";
            }
        }
        if (const std::string operand = operand_completion(command); !operand.empty()) {
            operands += "        " + key + ") REPLY=" + shell_quoted(operand) + " ;;\n";
        }
    });
    // The lookup functions answer through REPLY, a local of _k40ctl that the functions it calls
    // can set, so no subshell is needed. The loop passes over a lone "=" before it looks at skip;
    // otherwise the "=" of "--port=/dev/tt" would count as the value. After "dukpt inject" cmd
    // grows from "" to "dukpt" and then "dukpt inject", since a word extends it only when it is
    // listed as a subcommand. A command that passes its arguments on ends the loop, so later words
    // cannot change cmd.
    return "# bash completion for k40ctl, made by \"k40ctl completion bash\"\n"
           "\n"
           "# The subcommands of a command (\"\" is k40ctl itself, \"dukpt inject\" a "
           "subcommand).\n"
           "_k40ctl_commands() {\n    case $1 in\n" +
           commands +
           "        *) REPLY='' ;;\n    esac\n}\n"
           "# The options of a command.\n"
           "_k40ctl_options() {\n    case $1 in\n" +
           options +
           "        *) REPLY='' ;;\n    esac\n}\n"
           "# The value of an option: its choices, @files, @ports or @none; empty for a flag.\n"
           "_k40ctl_value() {\n    case \"$1|$2\" in\n" +
           values +
           "        *) REPLY='' ;;\n    esac\n}\n"
           "# The operands of a command: their choices or @files; empty for none.\n"
           "_k40ctl_operands() {\n    case $1 in\n" +
           operands +
           "        *) REPLY='' ;;\n    esac\n}\n"
           "# Whether every word after a command belongs to another program.\n"
           "_k40ctl_passes() {\n    case $1 in\n        " +
           (passes.empty() ? "'|'" : passes) +
           ") return 0 ;;\n    esac\n    return 1\n}\n"
           R"sh(
_k40ctl_complete() {
    case $1 in
        @none) ;;
        @files) compopt -o filenames 2>/dev/null; COMPREPLY+=($(compgen -f -- "$2")) ;;
        @ports)
            local ports
            ports=$("$3" ports 2>/dev/null | cut -d ' ' -f 1)
            COMPREPLY+=($(compgen -W "$ports" -- "$2"))
            if [[ ${#COMPREPLY[@]} -eq 0 ]]; then  # none listed: device paths
                compopt -o filenames 2>/dev/null; COMPREPLY+=($(compgen -f -- "${2:-/dev/tty}"))
            fi ;;
        *) COMPREPLY+=($(compgen -W "$1" -- "$2")) ;;
    esac
}

_k40ctl() {
    local cur=${COMP_WORDS[COMP_CWORD]} cmd='' word option='' skip=0 i REPLY
    COMPREPLY=()
    # The command typed so far, and whether the current word is an option's value
    # ("--port=/dev/tt" may arrive as "--port" "=" "/dev/tt").
    for ((i = 1; i < COMP_CWORD; i++)); do
        _k40ctl_passes "$cmd" && break
        word=${COMP_WORDS[i]}
        [[ $word == = ]] && continue
        if ((skip)); then skip=0; continue; fi
        if [[ $word == -* ]]; then
            _k40ctl_value "$cmd" "$word"
            [[ -n $REPLY && $word != *=* ]] && skip=1 && option=$word
            continue
        fi
        _k40ctl_commands "$cmd"
        [[ " $REPLY " == *" $word "* ]] && cmd=${cmd:+$cmd }$word
    done
    [[ $cur == = ]] && cur=''
    if _k40ctl_passes "$cmd"; then
        _k40ctl_complete @files "$cur"
        return 0
    fi
    if ((skip)); then
        _k40ctl_value "$cmd" "$option"
        _k40ctl_complete "$REPLY" "$cur" "${COMP_WORDS[0]}"
        return
    fi
    if [[ $cur == -* ]]; then
        _k40ctl_options "$cmd"
        COMPREPLY=($(compgen -W "$REPLY" -- "$cur"))
        return
    fi
    _k40ctl_commands "$cmd"
    [[ -n $REPLY ]] && _k40ctl_complete "$REPLY" "$cur"
    _k40ctl_operands "$cmd"
    [[ -n $REPLY ]] && _k40ctl_complete "$REPLY" "$cur"
    return 0
}
complete -F _k40ctl k40ctl
)sh";
}

// zsh: the tables as associative arrays, keyed by command ("" is k40ctl itself) or
// "command|option"; subcommands and options as "name:description" lines for _describe.
std::string zsh_script(const TreeCommand& tree) {
    std::string commands, options, values, operands, passes;
    for_each_command(tree, [&](const TreeCommand& command) {
        const std::string key = shell_quoted(command.path);
        if (command.passesArguments) {
            // The script tests only whether the key exists, so the 1 is there to complete the key
            // and value pair.
            passes += "    " + key + " 1\n";
        }
        std::string lines;
        for (const TreeCommand& sub : command.commands) {
            lines += sub.name + ":" + one_line(sub.description) + "\n";
        }
        if (!lines.empty()) {
            commands += "    " + key + " " + shell_quoted(lines) + "\n";
        }
        // The same buffer now collects the options; what it held for the subcommands is already in
        // commands.
        lines.clear();
        for (const TreeOption& option : command.options) {
            if (option.positional) {
                continue;
            }
            for (const std::string& name : option.names) {
                lines += name + ":" + one_line(option.description) + "\n";
                // Here the mere presence of a key makes the script skip the next word as a value,
                // so a flag must stay out of the table.
                if (!option.valueName.empty()) {
                    values += "    " + shell_quoted(command.path + "|" + name) + " " +
                              shell_quoted(value_completion(option)) + "\n";
                }
            }
        }
        // An empty list is still written as '', because the array is assigned from alternating
        // keys and values and a missing value would shift every pair after it.
        options += "    " + key + " " + shell_quoted(lines) + "\n";
        if (const std::string operand = operand_completion(command); !operand.empty()) {
            operands += "    " + key + " " + shell_quoted(operand) + "\n";
        }
    });
    // The #compdef tag has to be the first line for zsh's compinit to find it. The last lines
    // serve two ways of loading: autoloaded as the function _k40ctl, the file must complete at
    // once; sourced, it only registers the function. Words count from 1 in zsh and the first is
    // the program, so the loop starts at 2. "--port=x" arrives as one word here, and compset
    // strips the part up to "=" before the value is completed.
    return "#compdef k40ctl\n"
           "# zsh completion for k40ctl, made by \"k40ctl completion zsh\"\n"
           "\n"
           "typeset -gA _k40ctl_commands _k40ctl_options _k40ctl_values _k40ctl_operands "
           "_k40ctl_passes\n"
           "_k40ctl_commands=(\n" +
           commands +
           ")\n"
           "_k40ctl_options=(\n" +
           options +
           ")\n"
           "_k40ctl_values=(\n" +
           values +
           ")\n"
           "_k40ctl_operands=(\n" +
           operands +
           ")\n"
           "_k40ctl_passes=(\n" +
           passes +
           ")\n"
           R"sh(
# Completes $1 (choices, @files or @ports) for the word being typed; $2 is the program.
_k40ctl_complete() {
    case $1 in
        @none) return 1 ;;
        @files) _files ;;
        @ports)
            local -a ports
            ports=(${${(f)"$($2 ports 2>/dev/null)"}%% *})
            (( ${#ports} )) && compadd -- "${ports[@]}"
            _files ;;
        *) compadd -- ${=1} ;;
    esac
}

_k40ctl() {
    local cmd='' word option='' i
    local -i skip=0
    local -a entries
    # The command typed so far, and whether the current word is an option's value.
    for (( i = 2; i < CURRENT; i++ )); do
        (( ${+_k40ctl_passes[$cmd]} )) && break
        word=${words[i]}
        if (( skip )); then skip=0; continue; fi
        if [[ $word == -* ]]; then
            if [[ $word != *=* ]] && (( ${+_k40ctl_values[$cmd|$word]} )); then
                skip=1
                option=$word
            fi
            continue
        fi
        entries=(${(f)_k40ctl_commands[$cmd]})
        (( ${entries[(I)$word:*]} )) && cmd=${cmd:+$cmd }$word
    done
    if (( ${+_k40ctl_passes[$cmd]} )); then
        _files
        return
    fi
    if (( skip )); then
        _k40ctl_complete "${_k40ctl_values[$cmd|$option]}" "${words[1]}"
        return
    fi
    word=${words[CURRENT]}
    if [[ $word == -*=* ]] && (( ${+_k40ctl_values[$cmd|${word%%=*}]} )); then
        compset -P '*='
        _k40ctl_complete "${_k40ctl_values[$cmd|${word%%=*}]}" "${words[1]}"
        return
    fi
    if [[ $word == -* ]]; then
        entries=(${(f)_k40ctl_options[$cmd]})
        _describe -t options option entries
        return
    fi
    entries=(${(f)_k40ctl_commands[$cmd]})
    (( ${#entries} )) && _describe -t commands command entries
    (( ${+_k40ctl_operands[$cmd]} )) && _k40ctl_complete "${_k40ctl_operands[$cmd]}" "${words[1]}"
    return 0
}

if [[ $funcstack[1] == _k40ctl ]]; then
    _k40ctl "$@"
else
    compdef _k40ctl k40ctl
fi
)sh";
}

// fish: "complete" lines under the condition that the command typed so far is theirs.
std::string fish_option_line(const TreeCommand& command, const TreeOption& option) {
    // Fish runs the condition as a command, so the path is quoted once for that command and the
    // whole once more for the script: 'dukpt inject' becomes '__k40ctl_is \'dukpt inject\'', and
    // the blank does not split the argument.
    std::string line =
        "complete -c k40ctl -n " + shell_quoted("__k40ctl_is " + shell_quoted(command.path), true);
    for (const std::string& name : option.names) {
        // Fish wants the names without their dashes: "--port" gives " -l port" and "-p" gives " -s
        // p".
        line += (name.rfind("--", 0) == 0 ? " -l " + name.substr(2) : " -s " + name.substr(1));
    }
    if (!option.valueName.empty()) {
        const std::string value = value_completion(option);
        // -r demands a value and -F allows files again, which the script's general "complete -c
        // k40ctl -f" turns off; -x demands a value and offers no files. The ports stand in
        // parentheses within quotes, so fish lists them at completion time and not when it loads
        // the script.
        line += value == kFiles     ? " -r -F"
                : value == kPorts   ? " -x -a '(__k40ctl_ports)'"
                : value == kNothing ? " -x"
                                    : " -x -a " + shell_quoted(value, true);
    }
    return line + " -d " + shell_quoted(one_line(option.description), true) + "\n";
}

std::string fish_script(const TreeCommand& tree) {
    std::string commands, values, passes, lines;
    for_each_command(tree, [&](const TreeCommand& command) {
        const std::string condition =
            " -n " + shell_quoted("__k40ctl_is " + shell_quoted(command.path), true);
        if (command.passesArguments) {
            // These become the list that "contains" searches. With no such command the list is
            // empty and the test simply fails, so fish needs no filler pattern as bash does.
            passes += " " + shell_quoted(command.path, true);
        }
        if (!command.commands.empty()) {
            // The names are printed one per line because fish splits the output of a command
            // substitution at line breaks, and __k40ctl_command compares the typed word with each
            // of them.
            commands += "        case " + shell_quoted(command.path, true) +
                        "\n            printf '%s\\n' " + joined_names(command.commands) + "\n";
        }
        for (const TreeCommand& sub : command.commands) {
            lines += "complete -c k40ctl" + condition + " -a " + shell_quoted(sub.name, true) +
                     " -d " + shell_quoted(one_line(sub.description), true) + "\n";
        }
        for (const TreeOption& option : command.options) {
            if (option.positional) {
                continue;
            }
            lines += fish_option_line(command, option);
            for (const std::string& name :
                 option.valueName.empty() ? std::vector<std::string>{} : option.names) {
                // Lists only options with a value, so that __k40ctl_command skips the word after
                // them; a flag in this list would hide a subcommand typed after it.
                values += " " + shell_quoted(command.path + "|" + name, true);
            }
        }
        const std::string operand = operand_completion(command);
        // File operands need -F for the same reason as file options: the general -f has switched
        // files off.
        if (operand == kFiles) {
            lines += "complete -c k40ctl" + condition + " -F\n";
        } else if (!operand.empty()) {
            lines += "complete -c k40ctl" + condition + " -a " + shell_quoted(operand, true) + "\n";
        }
    });
    // The "complete" lines come last, after the helper functions that their conditions call. In
    // __k40ctl_command the range [2..-1] drops the program's name, and "string trim" removes the
    // blank that joining leaves in front of the first subcommand, so that cmd equals the path used
    // as key.
    return "# fish completion for k40ctl, made by \"k40ctl completion fish\"\n"
           "\n"
           "# The subcommands of a command (\"\" is k40ctl itself, \"dukpt inject\" a "
           "subcommand).\n"
           "function __k40ctl_commands\n    switch $argv[1]\n" +
           commands +
           "    end\nend\n"
           "# Whether an option (\"command|option\") takes a value.\n"
           "function __k40ctl_takes_value\n    contains -- $argv[1]" +
           values +
           "\nend\n"
           "# Whether every word after a command belongs to another program.\n"
           "function __k40ctl_passes\n    contains -- $argv[1]" +
           passes +
           "\nend\n"
           R"sh(
# The command typed so far ("" for k40ctl itself).
function __k40ctl_command
    set -l cmd ''
    set -l skip 0
    for word in (commandline -opc)[2..-1]
        __k40ctl_passes "$cmd"; and break
        if test $skip = 1
            set skip 0
            continue
        end
        switch $word
            case '-*'
                if not string match -q -- '*=*' $word; and __k40ctl_takes_value "$cmd|$word"
                    set skip 1
                end
            case '*'
                if contains -- $word (__k40ctl_commands "$cmd")
                    set cmd (string trim -- "$cmd $word")
                end
        end
    end
    echo $cmd
end

function __k40ctl_is
    test (__k40ctl_command) = "$argv[1]"
end

# The serial devices present, as "k40ctl ports" lists them.
function __k40ctl_ports
    set -l program (commandline -opc)[1]
    $program ports 2>/dev/null | string replace -r ' .*' ''
end

complete -c k40ctl -f
)sh" + lines;
}

}  // namespace

std::string completion_script(const TreeCommand& tree, CompletionShell shell) {
    switch (shell) {
        case CompletionShell::Bash:
            return bash_script(tree);
        case CompletionShell::Zsh:
            return zsh_script(tree);
        case CompletionShell::Fish:
            return fish_script(tree);
    }
    // Reached only with a value that matches none of the cases; the caller then gets an empty
    // script.
    return "";
}

}  // namespace k40::cli
