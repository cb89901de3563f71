/*
 * Turns a failed command-line parse into one message on the error stream. The entry point lists
 * the commands the parse reached, from the root down, and the first leftover word that can be
 * judged decides the message. An option word is looked up in the earlier commands, then compared
 * with its own command's options; a plain word is compared with the subcommand names. Without such
 * a word, the message lists the subcommands or passes on the parser's text.
 */
#include "usage_errors.h"

#include <algorithm>
#include <iostream>

namespace k40::cli {
namespace {

std::string bare(const std::string& name) {
    const size_t start = name.find_first_not_of('-');
    return start == std::string::npos ? std::string() : name.substr(start);
}

// Letters inserted, removed or changed, and two neighbours swapped, each one step.
size_t edit_distance(const std::string& a, const std::string& b) {
    // d[i][j] is the number of steps from the first i letters of a to the first j of b. Row 0 and
    // column 0 stand for the empty prefix, one step per letter.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // A swap continues from two rows and two columns back, so "hlep" is one step from
            // "help" instead of two changes.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The commands the command line reached, from k40ctl itself to the deepest subcommand.
std::vector<const CLI::App*> reached_commands(const CLI::App& app) {
    std::vector<const CLI::App*> chain = {&app};
    // Only the first parsed subcommand of each level is followed. The root is already in the
    // chain, so back() is valid even when no subcommand was given.
    for (std::vector<CLI::App*> parsed = app.get_subcommands(); !parsed.empty();
         parsed = parsed.front()->get_subcommands()) {
        chain.push_back(parsed.front());
    }
    return chain;
}

std::string command_path(const CLI::App* command) {
    std::string path;
    // The walk stops at the command without a parent, whose own name is not read: the fixed
    // "k40ctl" takes its place.
    for (const CLI::App* up = command; up->get_parent() != nullptr; up = up->get_parent()) {
        path.insert(0, " " + up->get_name());
    }
    return "k40ctl" + path;
}

std::string see_help(const CLI::App* command) {
    return " (see " + command_path(command) + " --help)";
}

// The names a user may give: hidden options and subcommands (no group) are left out.
std::vector<std::string> option_names(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        if (option->get_group().empty() || !option->nonpositional()) {
            continue;
        }
        for (const std::string& name : option->get_lnames()) {
            names.push_back("--" + name);
        }
        for (const std::string& name : option->get_snames()) {
            names.push_back("-" + name);
        }
    }
    return names;
}

std::vector<std::string> subcommand_names(const CLI::App& command) {
    std::vector<std::string> names;
    // An empty filter asks CLI11 for every defined subcommand; the call without an argument gives
    // only the parsed ones.
    for (const CLI::App* sub : command.get_subcommands({})) {
        if (!sub->get_group().empty()) {
            names.push_back(sub->get_name());
        }
    }
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

bool is_option_word(const std::string& word) {
    // "-5" and "-0.25" count as values, and a lone "-" is a plain word too; "-5x" is an option
    // word because of its letter.
    return word.size() > 1 && word[0] == '-' && word != "--" &&
           word.find_first_not_of("0123456789.", 1) != std::string::npos;
}

void tell(const std::string& text) {
    std::cerr << "k40ctl: " << text << "\n";
}

// An option word the command did not take: one of an earlier command's options given after
// the subcommand, a near match, or unknown.
void tell_unknown_option(const std::vector<const CLI::App*>& chain, size_t owner,
                         const std::string& word) {
    const std::string name = word.substr(0, word.find('='));
    // An exact name in an earlier command is misplaced, not misspelled, so this search comes
    // before the near match. chain[i + 1] exists because i stays below owner.
    for (size_t i = 0; i < owner; ++i) {
        const std::vector<std::string> earlier = option_names(*chain[i]);
        if (std::find(earlier.begin(), earlier.end(), name) != earlier.end()) {
            tell("\"" + name + "\" is an option of " + command_path(chain[i]) +
                 ": give it before \"" + chain[i + 1]->get_name() + "\"" + see_help(chain[i]));
            return;
        }
    }
    const std::string meant = near_match(name, option_names(*chain[owner]));
    tell("unknown option \"" + name + "\"" +
         (meant.empty() ? std::string() : ": did you mean \"" + meant + "\"?") +
         see_help(chain[owner]));
}

void tell_unknown_word(const CLI::App* command, const std::string& word) {
    const std::vector<std::string> names = subcommand_names(*command);
    if (names.empty()) {
        tell("unexpected argument \"" + word + "\"" + see_help(command));
        return;
    }
    const std::string meant = near_match(word, names);
    if (!meant.empty()) {
        tell("unknown subcommand \"" + word + "\": did you mean \"" + meant + "\"?" +
             see_help(command));
        return;
    }
    tell("unknown subcommand \"" + word + "\"; " + command_path(command) +
         " has: " + joined(names) + see_help(command));
}

}  // namespace

std::string near_match(const std::string& word, const std::vector<std::string>& names) {
    const std::string typed = bare(word);
    std::string started;  // the one name that begins with the word
    int starts = 0;
    std::string best;
    size_t bestDistance = 3;  // two slips at most
    for (const std::string& name : names) {
        const std::string candidate = bare(name);
        if (typed.size() >= 2 && candidate.size() > typed.size() &&
            candidate.compare(0, typed.size(), typed) == 0) {
            started = name;
            ++starts;
        }
        // By the test below, one slip needs at least three typed letters and two need at least
        // five. On a tie the earlier name stays. An empty word matches nothing.
        const size_t distance = edit_distance(typed, candidate);
        // A slip must leave most of the word: "z" is no slip of "y".
        if (distance < bestDistance && 2 * distance < typed.size()) {
            best = name;
            bestDistance = distance;
        }
    }
    // A slip outranks a prefix: for "stat", "start" is one step away and beats "status", which
    // begins with the word. A prefix shared by several names is ambiguous and is not suggested.
    return best.empty() && starts == 1 ? started : best;
}

void tell_usage_error(const CLI::App& app, const CLI::Error& error) {
    const std::vector<const CLI::App*> chain = reached_commands(app);
    for (size_t i = 0; i < chain.size(); ++i) {
        // Without recursion each command reports only its own leftovers, so i tells which command
        // refused the word.
        for (const std::string& left : chain[i]->remaining(false)) {
            if (is_option_word(left)) {
                tell_unknown_option(chain, i, left);
                return;
            }
            if (!left.empty() && left != "--") {
                tell_unknown_word(chain[i], left);
                return;
            }
        }
    }
    const CLI::App* deepest = chain.back();
    const std::vector<std::string> names = subcommand_names(*deepest);
    // This comes after the leftover words, so a mistyped subcommand is reported as unknown rather
    // than as missing.
    if (!names.empty() && deepest->get_subcommands().empty()) {
        tell(command_path(deepest) + " needs a subcommand: " + joined(names) + see_help(deepest));
        return;
    }
    tell(error.what() + see_help(deepest));
}

}  // namespace k40::cli
