// k40ctl's shell completions (k40ctl completion SHELL) run in their shells, and its manual
// page as man shows it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "programs.h"
#include "temp_folder.h"

namespace k40::test {
namespace {

// The path of @p program found on PATH; empty when it is not installed.
std::string installed(const std::string& program) {
    // The name travels as $1 instead of being pasted into the script, so the shell does not
    // interpret it; the word before it fills $0. A program that is not found gives a failing
    // status, which becomes the empty string.
    const ProgramResult found = run_program({"/bin/sh", "-c", "command -v \"$1\"", "sh", program});
    return found.status == 0 ? found.out.substr(0, found.out.find('\n')) : "";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // A line without a tab is kept whole, because find then returns npos.
        lines.push_back(line.substr(0, line.find('\t')));  // fish: "candidate<TAB>description"
    }
    return lines;
}

// Each shell's way to ask its completion of k40ctl for the candidates of a command line, run in
// @p folder. The command line's words are plain (no quotes); the last may be empty.
std::string bash_driver(const std::string& script, const std::string& line) {
    // Sets by hand what bash sets at the Tab key, calls _k40ctl and prints COMPREPLY one word per
    // line. read drops a trailing blank, so a line ending in one gets an empty last word: "k40ctl
    // dukpt inject --type " gives four words plus the empty one, and COMP_CWORD is 4. The line
    // itself must not be empty, since back() is called on it.
    return "source '" + script + "'\nread -ra COMP_WORDS <<<'" + line + "'\n" +
           (line.back() == ' ' ? "COMP_WORDS+=('')\n" : "") +
           "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_k40ctl\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
}

// zsh: the completion system's functions replaced by ones that print what they would offer
// (filtered by the typed prefix, as the real ones are).
std::string zsh_driver(const std::string& script, const std::string& line) {
    // The replacements are defined before the script is sourced, so _k40ctl finds them when it
    // runs. _describe takes an array's name as its last argument and cuts each entry at its first
    // colon; compadd skips options up to "--"; compset drops the prefix up to the first "=". zsh
    // counts words from 1, so CURRENT=${#words} points at the last one. With the prefix "i", offer
    // prints inject but not kcv.
    return "offer() { local w; for w in \"$@\"; do [[ $w == ${PREFIX}* ]] && print -r -- $w; "
           "done; return 0; }\n"
           "_describe() { local name=${@[-1]}; local -a e; e=(\"${(@P)name}\"); offer "
           "\"${e[@]%%:*}\"; }\n"
           "compadd() { while [[ $1 == -* && $1 != -- ]]; do shift; done; [[ $1 == -- ]] && "
           "shift; offer \"$@\"; }\n"
           "_files() { offer *(N); }\n"
           "compset() { PREFIX=${PREFIX#*=}; }\n"
           "compdef() { :; }\n"
           "source '" +
           script + "'\nline='" + line + "'\nwords=(${=line})\n" +
           (line.back() == ' ' ? "words+=('')\n" : "") +
           "CURRENT=${#words}\nPREFIX=${words[CURRENT]}\n_k40ctl\n";
}

std::string fish_driver(const std::string& script, const std::string& line) {
    // fish completes a whole command line itself, trailing blank included, so nothing has to be
    // split or replaced.
    return "source '" + script + "'\ncomplete -C '" + line + "'\n";
}

// One shell under test. driver only builds the script text; command ends in -c, so that text can
// be appended as the next argument.
struct Shell {
    // Used as the program to look for, the argument of "k40ctl completion", the script's suffix
    // and the test's name, so it has to be valid in all four places.
    std::string name;
    std::vector<std::string> command;  ///< runs a script given as the next argument
    std::string (*driver)(const std::string&, const std::string&);
};

const std::vector<Shell>& shells() {
    static const std::vector<Shell> all = {
        {"bash", {"bash", "--norc", "--noprofile", "-c"}, bash_driver},
        {"zsh", {"zsh", "-f", "-c"}, zsh_driver},
        {"fish", {"fish", "--no-config", "-c"}, fish_driver},
    };
    return all;
}

// One command line with words that must be among the candidates and words that must not. Other
// candidates are ignored, so offered need not be the full list.
struct Case {
    std::string line;
    std::vector<std::string> offered;
    std::vector<std::string> notOffered;
};

class Completion : public testing::TestWithParam<Shell> {};

TEST_P(Completion, OffersWhatK40ctlAccepts) {
    const Shell& shell = GetParam();
    const std::string program = installed(shell.name);
    if (program.empty()) {
        GTEST_SKIP() << shell.name << " is not installed (scripts/setup.sh installs it)";
    }
    TempFolder folder;
    const ProgramResult generated = run_program({K40CTL_PROGRAM, "completion", shell.name});
    ASSERT_EQ(generated.status, 0) << generated.err;
    const std::string script = folder.file("k40ctl." + shell.name);
    // The temporary stream closes at the end of the statement, so the script is fully on disk
    // before a shell sources it.
    std::ofstream(script) << generated.out;
    // Gives file name completion something to find. The same name under notOffered shows where
    // files must not be suggested.
    std::ofstream(folder.file("firmware.app")) << "x";

    const std::vector<Case> cases = {
        {"k40ctl ", {"ports", "dukpt", "download", "completion"}, {"man-options", "read"}},
        {"k40ctl d", {"download", "dukpt"}, {"ports"}},
        {"k40ctl dukpt i", {"inject"}, {"kcv"}},
        {"k40ctl dukpt inject --t", {"--type"}, {"--serial"}},
        {"k40ctl dukpt inject --type ", {"ipek", "bdk"}, {"firmware.app"}},
        {"k40ctl -p /dev/null --frame-size 10 dukpt k", {"kcv"}, {"inject"}},  // values skipped
        {"k40ctl --simulate msr ", {"read"}, {"firmware.app"}},
        {"k40ctl build-res --form ", {"pic", "ap2"}, {}},
        {"k40ctl build-res --form pic -o ", {"firmware.app"}, {"pic"}},
        {"k40ctl download ", {"firmware.app"}, {"ports"}},
        {"k40ctl completion ", {"bash", "zsh", "fish"}, {}},
        {"k40ctl print --hex ", {}, {"firmware.app"}},   // free text: nothing offered
        {"k40ctl sim --paper f", {"firmware.app"}, {}},  // the simulator's own options
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = shell.command;
        // Runs the very program that installed() found.
        argv[0] = program;
        argv.push_back(shell.driver(script, c.line));
        // The shell runs in the folder, so files are offered by bare name, such as firmware.app.
        const ProgramResult result = run_program(argv, "", folder.path().string());
        const std::vector<std::string> offered = lines_of(result.out);
        const auto has = [&offered](const std::string& word) {
            return std::find(offered.begin(), offered.end(), word) != offered.end();
        };
        for (const std::string& word : c.offered) {
            EXPECT_TRUE(has(word)) << shell.name << " [" << c.line << "] lacks " << word << "\n"
                                   << result.out << result.err;
        }
        for (const std::string& word : c.notOffered) {
            EXPECT_FALSE(has(word)) << shell.name << " [" << c.line << "] offers " << word;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shells, Completion, testing::ValuesIn(shells()),
                         [](const testing::TestParamInfo<Shell>& param) {
                             // Ends each test's name with its shell, as in
                             // OffersWhatK40ctlAccepts/bash, instead of an index.
                             return param.param.name;
                         });

// The subcommands that "k40ctl --help" lists.
std::vector<std::string> listed_subcommands() {
    const ProgramResult help = run_program({K40CTL_PROGRAM, "--help"});
    std::vector<std::string> names;
    bool inside = false;
    for (const std::string& line : lines_of(help.out)) {
        if (line == "Subcommands:") {
            // Names are collected from here to the next empty line. A command's line is indented
            // by exactly two spaces; deeper indentation belongs to a description and is passed
            // over. In "  ports  text" the next blank is at 7, so 5 characters from position 2
            // give "ports".
            inside = true;
        } else if (inside && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
        } else if (inside && line.empty()) {
            break;
        }
    }
    return names;
}

// Returns the page as plain text and puts what man wrote to its error stream into warnings. The
// width of 200 keeps searched phrases from being broken across lines, and col -b removes the
// overstriking used for bold and underline. The folder has to live until the warnings file has
// been read.
std::string man(const std::string& page, std::string& warnings) {
    TempFolder folder;
    const ProgramResult shown = run_program(
        {"/bin/sh", "-c",
         "LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -E UTF-8 -l \"$1\" 2>\"$2\" | col -b", "sh",
         std::string(K40_MAN_DIR) + "/" + page + ".1.gz", folder.file("warnings")});
    std::ifstream in(folder.file("warnings"));
    warnings.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return shown.out;
}

TEST(ManualPages, FormatWithoutWarningsAndK40ctlsListsEveryCommand) {
    // Both are needed, as man() pipes the page through col.
    if (installed("man").empty() || installed("col").empty()) {
        GTEST_SKIP() << "man is not installed (scripts/setup.sh installs it)";
    }
    for (const std::string page : {"k40ctl", "k40-device-manager", "k40-printer-sim"}) {
        std::string warnings;
        const std::string text = man(page, warnings);
        EXPECT_EQ(warnings, "") << page;
        for (const std::string section : {"SYNOPSIS", "OPTIONS", "EXIT STATUS", "ENVIRONMENT"}) {
            EXPECT_NE(text.find(section), std::string::npos) << page << " lacks " << section;
        }
    }
    std::string warnings;
    const std::string page = man("k40ctl", warnings);
    const std::vector<std::string> commands = listed_subcommands();
    // Guards the loop below, which would check nothing if the help text's layout changed and no
    // names were found.
    ASSERT_GE(commands.size(), 10U);
    for (const std::string& command : commands) {
        // The line break and three blanks match a heading inside a section, so a mention in
        // running text is not enough.
        EXPECT_NE(page.find("\n   " + command), std::string::npos) << "no section for " << command;
    }
    for (const std::string text : {"dukpt inject [options]", "--type ipek|bdk", "--port DEVICE",
                                   "FILES", "K40DeviceManager.ini", "ID_MM_DEVICE_IGNORE"}) {
        EXPECT_NE(page.find(text), std::string::npos) << "k40ctl(1) lacks " << text;
    }
}

}  // namespace
}  // namespace k40::test
