/*
 * Turns a command tree into the roff source of two manual page sections. manual_sections() writes
 * the global options first, then walks the commands depth first, and the write functions append to
 * one shared string stream, so call order is page order. bold() and italic() escape their text
 * before adding the font codes, because escaping afterwards would break those codes.
 */
#include "manual_sections.h"

#include <sstream>

namespace k40::cli {
namespace {

// Text as roff shows it literally: backslashes and minus signs escaped, and a control
// character at the start of a line made plain.
std::string roff(const std::string& text) {
    std::string out;
    bool line_start = true;
    for (char c : text) {
        if (line_start && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        // A bare "-" may be typeset as a hyphen, which cannot be copied into a shell as an option,
        // so "-h" becomes "\-h".
        out += c == '\\' ? "\\e" : c == '-' ? "\\-" : std::string(1, c);
        // A line break arms the check again, so each line of a multi-line footer is protected, not
        // just the first.
        line_start = c == '\n';
    }
    return out;
}

std::string bold(const std::string& text) {
    return "\\fB" + roff(text) + "\\fR";
}

std::string italic(const std::string& text) {
    return "\\fI" + roff(text) + "\\fR";
}

// Help options are left out of each command's list and synopsis because the COMMANDS introduction
// states them once. The global option list is not filtered this way.
bool is_help(const TreeOption& option) {
    for (const std::string& name : option.names) {
        if (name == "--help") {
            return true;
        }
    }
    return false;
}

// Fixed choices win over the value name. Choices "a" and "b" give a blank and then a|b in bold.
// The leading blank is part of the result, so an option without a value leaves no trailing blank.
std::string option_value(const TreeOption& option) {
    if (!option.choices.empty()) {
        std::string choices;
        for (const std::string& choice : option.choices) {
            choices += (choices.empty() ? "" : "|") + bold(choice);
        }
        return " " + choices;
    }
    return option.valueName.empty() ? "" : " " + italic(option.valueName);
}

void write_option(std::ostringstream& out, const TreeOption& option) {
    out << ".TP\n";
    std::string names;
    for (const std::string& name : option.names) {
        names += (names.empty() ? "" : ", ") + bold(name);
    }
    // .TP takes the single line after it as the tag and what follows as the indented body, so
    // names, value and "(required)" must share one line.
    out << names << option_value(option) << (option.required ? " (required)" : "") << "\n";
    out << roff(option.description) << "\n";
}

void write_operand(std::ostringstream& out, const TreeOption& option) {
    // front() needs at least one name, so a positional option must come with its operand name.
    out << ".TP\n" << italic(option.names.front()) << (option.many ? " ..." : "") << "\n";
    out << roff(option.description) << "\n";
}

// "dukpt inject [options]", "download [options] FILE ..."
std::string synopsis(const TreeCommand& command) {
    std::string text = bold(command.path);
    bool has_options = false;
    std::string operands;
    for (const TreeOption& option : command.options) {
        if (option.positional) {
            operands += " " + italic(option.names.front()) + (option.many ? " ..." : "");
        } else if (!is_help(option)) {
            // One ordinary option is enough: the synopsis shows a single "[options]" before the
            // operands, wherever the options stand in the tree.
            has_options = true;
        }
    }
    if (command.passesArguments) {
        operands += " [" + italic("options") + "]";
    }
    return text + (has_options ? " [" + italic("options") + "]" : "") + operands;
}

void write_command(std::ostringstream& out, const TreeCommand& command) {
    out << ".SS \"" << command.path << "\"\n";
    out << synopsis(command) << "\n.br\n" << roff(command.description) << ".\n";
    for (const TreeOption& option : command.options) {
        if (option.positional) {
            write_operand(out, option);
        } else if (!is_help(option)) {
            write_option(out, option);
        }
    }
    if (!command.footer.empty()) {
        // .nf keeps the footer's own line breaks. The newline before .fi is needed because a roff
        // request counts only at the start of a line.
        out << ".PP\n.RS\n.nf\n" << roff(command.footer) << "\n.fi\n.RE\n";
    }
    for (const TreeCommand& sub : command.commands) {
        // Subcommands get the same .SS heading level as their parent and follow it directly, so
        // nesting shows only in the path.
        write_command(out, sub);
    }
}

}  // namespace

std::string manual_sections(const TreeCommand& tree) {
    std::ostringstream out;
    out << ".SH OPTIONS\nThe global options come before the command.\n";
    for (const TreeOption& option : tree.options) {
        write_option(out, option);
    }
    out << ".SH COMMANDS\nEach command also takes " << bold("-h") << ", " << bold("--help")
        << ", its own help with examples.\n";
    for (const TreeCommand& command : tree.commands) {
        write_command(out, command);
    }
    return out.str();
}

}  // namespace k40::cli
