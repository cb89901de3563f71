// k40ctl's options for every command: version, help, usage errors that say why, the trace
// of start-up, and the built-in printer's paper file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "k40ctl_run.h"
#include "text_lines.h"

namespace k40::test {
namespace {

// Each run here is judged by its exit status: 0 for the two informational options, 2 for arguments
// that cannot be used.
TEST(K40ctl, VersionHelpAndUsageErrors) {
    const ProgramResult version = k40ctl({"--version"});
    EXPECT_EQ(version.status, 0);
    // Calling rfind with position 0 matches only at the start of the output, so this is a prefix
    // test. The build text after "(built " is left open and may change from build to build.
    EXPECT_EQ(version.out.rfind("k40ctl 1.1.28 (built ", 0), 0U) << version.out;

    const ProgramResult help = k40ctl({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status: 0 success; 1 the printer"), std::string::npos);

    // The empty list stands for a run with no arguments. The others cover an unknown command, a
    // zero frame size, a group without its subcommand, and a count that is not a number.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{},
                                               {"bogus"},
                                               {"--frame-size", "0", "ports"},
                                               {"msr"},
                                               {"msr", "read", "--count", "x"}}) {
        // The message must test for the empty list first, because args[0] on an empty vector is
        // undefined behaviour.
        EXPECT_EQ(k40ctl(args).status, 2) << (args.empty() ? "" : args[0]);
    }
}

// A usage error names what is wrong and what is allowed, in words.
TEST(K40ctl, UsageErrorsSayWhatAndWhy) {
    const std::string bmp = std::string(K40_TEST_DATA_DIR) + "/bmp/pic16x2.bmp";
    const std::string text_file = std::string(K40_TEST_DATA_DIR) + "/imaging/pic16x2_commands.txt";
    struct Case {
        std::vector<std::string> args;
        int status;
        // This is matched as a substring of the error stream, so an entry may stop early, as the
        // first one does after "catalog, ", or start with a trace line printed before the error.
        std::string said;  // on the error stream
    };
    // Status 2 goes with arguments that are wrong in themselves, status 3 with a file that cannot
    // be used. A near miss such as "prnt" gets one suggestion, while "bogus" gets the list of
    // commands. The two margin limits fit one width of 384 dots: doubling halves it to 192, so the
    // highest margins are 383 and 191.
    const Case cases[] = {
        {{"bogus"},
         2,
         "k40ctl: unknown subcommand \"bogus\"; k40ctl has: ports, msr, print, catalog, "},
        {{"msr", "bogus"},
         2,
         "k40ctl: unknown subcommand \"bogus\"; k40ctl msr has: read (see k40ctl msr --help)\n"},
        {{"prnt", "--text", "x"},
         2,
         "k40ctl: unknown subcommand \"prnt\": did you mean \"print\"? (see k40ctl --help)\n"},
        {{"msr", "raed"},
         2,
         "k40ctl: unknown subcommand \"raed\": did you mean \"read\"? (see k40ctl msr --help)\n"},
        {{"print", "--txt", "x"},
         2,
         "k40ctl: unknown option \"--txt\": did you mean \"--text\"? (see k40ctl print --help)\n"},
        {{"--simulat", "print", "--text", "x"},
         2,
         "k40ctl: unknown option \"--simulat\": did you mean \"--simulate\"? (see k40ctl "
         "--help)\n"},
        {{"print", "--simulate", "--text", "x"},
         2,
         "k40ctl: \"--simulate\" is an option of k40ctl: give it before \"print\" (see k40ctl "
         "--help)\n"},
        {{"msr", "read", "--zzz"},
         2,
         "k40ctl: unknown option \"--zzz\" (see k40ctl msr read --help)\n"},
        {{"msr"}, 2, "k40ctl: k40ctl msr needs a subcommand: read (see k40ctl msr --help)\n"},
        {{"msr", "read", "--count", "0"},
         2,
         "k40ctl: --count: \"0\" is not a number of cycles; give a whole number from 1 to "
         "2147483647 (see k40ctl msr read --help)\n"},
        {{"--simulate", "print"},
         2,
         "k40ctl: nothing to print: give --text, --hex, --native, --unicode-hex or --command\n"},
        {{"--simulate", "print", "--hex", "", "--text", ""},
         2,
         "k40ctl: nothing to print: give --text, --hex, --native, --unicode-hex or --command\n"},
        {{"download", "fw.app"}, 3, "k40ctl: fw.app: no such file\n"},
        {{"image-cmd", "none.bmp"}, 3, ",szFileName=<none.bmp>\nk40ctl: none.bmp: no such file\n"},
        {{"image-cmd", text_file}, 3, "k40ctl: " + text_file + ": not a BMP picture\n"},
        {{"image-cmd", K40_TEST_DATA_DIR},
         3,
         "k40ctl: " K40_TEST_DATA_DIR ": a folder, not a file\n"},
        {{"image-cmd", bmp, "--margin", "384"},
         2,
         ",LeftMargin not valid\n"
         "k40ctl: the margin 384 is out of range: 0 to 383 dots, 0 to 191 with --double\n"},
        {{"--simulate", "print", "--native", ""},
         2,
         "k40ctl: the --native part is empty: give the text to print\n"},
        {{"--simulate", "print", "--hex", "41", "--unicode-hex", ""},
         2,
         "k40ctl: the --unicode-hex part is empty: give the text to print\n"},
    };
    for (const Case& c : cases) {
        // Both front() and back() need a non-empty list, so a case with no arguments cannot be
        // added to this table; that case is covered by the test above.
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const ProgramResult run = k40ctl(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        // A failed run must leave standard output empty, so that scripts reading it do not take
        // error text for a result.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        // Every line of k40ctl's own errors names the program; the hidden command is never
        // offered.
        for (const std::string& line : lines_of(run.err)) {
            EXPECT_TRUE(c.said.rfind("k40ctl: ", 0) != 0 || line.rfind("k40ctl: ", 0) == 0) << line;
        }
        EXPECT_EQ(run.err.find("man-options"), std::string::npos) << run.err;
    }
}

// --trace shows start-up's own trace lines too: the first line and a replaced stored value.
TEST(K40ctl, TraceIncludesTheStartUpLines) {
    // The folder has to exist first, because ofstream creates a file but not its parent
    // directories.
    std::filesystem::create_directories(settings_folder());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before k40ctl is run. The stored FRAMESIZE=0 is what provokes the replacement line
    // checked below.
    std::ofstream(settings_folder() + "/settings") << "COM=255\nBAUD=115200\nFRAMESIZE=0\n";
    const std::string bmp = std::string(K40_TEST_DATA_DIR) + "/bmp/pic16x2.bmp";
    const ProgramResult traced = k40ctl({"--trace", "image-cmd", bmp});
    EXPECT_EQ(traced.status, 0);
    EXPECT_NE(traced.err.find(",begin 999\n"), std::string::npos) << traced.err;
    EXPECT_NE(traced.err.find(",stored frame size 0 replaced by 3500\n"), std::string::npos)
        << traced.err;
    // The same command without --trace must leave the error stream empty, which shows that the
    // lines above appear because of the option.
    EXPECT_EQ(k40ctl({"image-cmd", bmp}).err, "");
}

// --sim-paper as in the window: the built-in printer appends what it prints to the file.
TEST(K40ctl, SimulatedPaperGoesToTheGivenFile) {
    const std::string paper = temp_path("sim-paper.bin");
    // The printer appends, so a file left by an interrupted earlier run would put extra text in
    // front of "HiHo". Removing a file that does not exist does no harm, and the result is
    // ignored.
    std::remove(paper.c_str());
    // Two separate runs are needed to show appending: if the second run truncated the file, only
    // "Ho" would remain.
    for (const char* text : {"Hi", "Ho"}) {
        const ProgramResult print =
            k40ctl({"--simulate", "--sim-paper", paper, "print", "--text", text});
        EXPECT_EQ(print.status, 0) << print.err;
    }
    EXPECT_EQ(slurp(paper), "HiHo");
    std::remove(paper.c_str());
}

}  // namespace
}  // namespace k40::test
