// k40ctl msr read: swipes counted on a printer on a pseudo-terminal and on the built-in one,
// a printer that never answers, a lost line, and Ctrl-C during the countdown.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "k40ctl_run.h"

namespace k40::test {
namespace {

TEST(K40ctl, MsrReadCountsSwipesFromAPrinterOnAPseudoTerminal) {
    SimProcess printer;
    ASSERT_FALSE(printer.device().empty());
    printer.command("swipe %B4111^DOE/J^2512?|;4111=2512?|");
    printer.command("swipe FAIL");
    printer.command("swipe |;5500=2709?|");
    const ProgramResult read = k40ctl({"-p", printer.device(), "msr", "read", "--count", "3"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out,
              "Track 1: %B4111^DOE/J^2512?\nTrack 2: ;4111=2512?\nTrack 3: \n\n"
              "Track 1: \nTrack 2: ;5500=2709?\nTrack 3: \n\n"
              "Number of requests for MSR card data: 3\n"
              "Number of acknowledged card swipes: 2\n"
              "3 Tracks: 0\n2 Tracks: 1\n1 Track: 1\n0 Tracks: 1\nTimeouts: 0\n"
              "Not Respond Times: 0\n");
}

// A read in which the printer never answered fails; one answer is enough to succeed.
TEST(K40ctl, MsrReadFailsWhenThePrinterNeverAnswered) {
    for (const auto& [count, status] : {std::pair{"1", 1}, std::pair{"2", 0}}) {
        SimProcess printer;
        printer.command("fault no-reply 1");
        printer.command("swipe A|B|C");
        const ProgramResult read =
            k40ctl({"-p", printer.device(), "msr", "read", "--count", count});
        EXPECT_EQ(read.status, status) << count << read.err;
        EXPECT_NE(read.out.find("Not Respond Times: 1\n"), std::string::npos) << read.out;
        EXPECT_EQ(read.err, status == 1 ? "k40ctl: the printer did not answer\n" : "");
    }
}

// The printer's side hangs up at the second request (after the ENQ): the command's failure is
// followed by the lost line's reason and exit status 5; the endless card loop ends too.
TEST(K40ctl, LostLineEndsTheCommandWithStatusFive) {
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"print", "--text", "Hello"}, {"msr", "read"}}) {
        SimProcess printer({"--hangup-at", "2"});
        ASSERT_FALSE(printer.device().empty());
        std::vector<std::string> args = {"-p", printer.device()};
        args.insert(args.end(), command.begin(), command.end());
        const ProgramResult result = k40ctl(args);
        EXPECT_EQ(result.status, 5) << command[0] << result.err;
        EXPECT_NE(result.err.find("k40ctl: The printer's line was lost: "), std::string::npos)
            << result.err;
    }
}

// On a terminal the read counts down the seconds a swipe may still take; Ctrl-C ends it at
// once (not after the printer's 50 s wait), with the counters and status 4.
TEST(K40ctl, MsrReadCountsDownAndEndsAtOnceOnCtrlC) {
    RunningProgram run({K40CTL_PROGRAM, "--simulate", "msr", "read"}, "", "", true);
    ASSERT_TRUE(run.waitForError("Swipe a card (", 30000));
    const auto interrupted = std::chrono::steady_clock::now();
    run.signal(SIGINT);
    const ProgramResult result = run.wait();
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(20));
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_NE(result.err.find(" s left)"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("Number of requests for MSR card data: "), std::string::npos)
        << result.out;
    EXPECT_EQ(result.err.find("the printer did not answer"), std::string::npos) << result.err;
}

TEST(K40ctl, MsrReadJsonOnTheBuiltInSimulator) {
    const std::string swipes = testing::TempDir() + "k40ctl-swipes-" + std::to_string(getpid());
    std::ofstream(swipes) << "A1|B1|C1\n";
    const ProgramResult read =
        k40ctl({"--simulate", "--sim-swipes", swipes, "msr", "read", "--count", "1", "--json"});
    std::remove(swipes.c_str());
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out,
              "{\"track1\":\"A1\",\"track2\":\"B1\",\"track3\":\"C1\"}\n"
              "{\"requests\":1,\"acknowledged\":1,\"threeTracks\":1,\"twoTracks\":0,"
              "\"oneTrack\":0,\"failures\":0,\"decodeErrors\":0,\"noResponse\":0}\n");
}

}  // namespace
}  // namespace k40::test
