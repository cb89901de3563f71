// k40ctl run as a user runs it: a separate process, against a separate simulated printer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "programs.h"

namespace k40::test {
namespace {

ProgramResult k40ctl(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), K40CTL_PROGRAM);
    return run_program(args, input);
}

TEST(K40ctl, VersionHelpAndUsageErrors) {
    const ProgramResult version = k40ctl({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("1.1.28 ", 0), 0U) << version.out;

    const ProgramResult help = k40ctl({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status: 0 success; 1 the printer"), std::string::npos);

    for (const auto& args :
         std::vector<std::vector<std::string>>{{},
                                               {"bogus"},
                                               {"--frame-size", "0", "ports"},
                                               {"msr"},
                                               {"msr", "read", "--count", "x"}}) {
        EXPECT_EQ(k40ctl(args).status, 2) << (args.empty() ? "" : args[0]);
    }
}

TEST(K40ctl, PortsAsJson) {
    const ProgramResult ports = k40ctl({"ports", "--json"});
    EXPECT_EQ(ports.status, 0);
    EXPECT_EQ(ports.out.front(), '[');
    EXPECT_EQ(ports.out.substr(ports.out.size() - 2), "]\n");
}

TEST(K40ctl, PortProblemsHaveTheirExitStatus) {
    const ProgramResult missing =
        k40ctl({"-p", "/dev/k40-no-such-port", "msr", "read", "--count", "1"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("  This port cannot be accessed. It probably does not exist or is "
                               "already in use."),
              std::string::npos)
        << missing.err;
    const ProgramResult rate = k40ctl({"--simulate", "-b", "12345", "msr", "read", "--count", "1"});
    EXPECT_EQ(rate.status, 2);
}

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
