// k40ctl run as a user runs it: a separate process, against a separate simulated printer.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "imaging/flash_resources.h"
#include "printer_sim.h"
#include "programs.h"
#include "serial/com_port.h"
#include "text_lines.h"
#include "vec_file.h"
#include "wait_for.h"

namespace k40::test {
namespace {

// Settings of this test only, never the user's.
std::string settings_folder() {
    return testing::TempDir() + "k40ctl-settings-" + std::to_string(getpid());
}

ProgramResult k40ctl(std::vector<std::string> args, const std::string& input = "") {
    setenv("K40_CONFIG_DIR", settings_folder().c_str(), 1);
    args.insert(args.begin(), K40CTL_PROGRAM);
    return run_program(args, input);
}

TEST(K40ctl, VersionHelpAndUsageErrors) {
    const ProgramResult version = k40ctl({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("k40ctl 1.1.28 (built ", 0), 0U) << version.out;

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

// A usage error names what is wrong and what is allowed, in words.
TEST(K40ctl, UsageErrorsSayWhatAndWhy) {
    const std::string bmp = std::string(K40_TEST_DATA_DIR) + "/bmp/pic16x2.bmp";
    const std::string text_file = std::string(K40_TEST_DATA_DIR) + "/imaging/pic16x2_commands.txt";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;  // on the error stream
    };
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
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const ProgramResult run = k40ctl(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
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
    std::filesystem::create_directories(settings_folder());
    std::ofstream(settings_folder() + "/settings") << "COM=255\nBAUD=115200\nFRAMESIZE=0\n";
    const std::string bmp = std::string(K40_TEST_DATA_DIR) + "/bmp/pic16x2.bmp";
    const ProgramResult traced = k40ctl({"--trace", "image-cmd", bmp});
    EXPECT_EQ(traced.status, 0);
    EXPECT_NE(traced.err.find(",begin 999\n"), std::string::npos) << traced.err;
    EXPECT_NE(traced.err.find(",stored frame size 0 replaced by 3500\n"), std::string::npos)
        << traced.err;
    EXPECT_EQ(k40ctl({"image-cmd", bmp}).err, "");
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
    EXPECT_EQ(missing.err,
              "k40ctl: /dev/k40-no-such-port:  This port cannot be accessed. It probably does not "
              "exist or is already in use.\n"
              "k40ctl: /dev/k40-no-such-port: no such device; check the name and that the adapter "
              "is plugged in\n");
    // A port this test holds: the second line names this process.
    SimProcess printer;
    const serial::PortHandle held = serial::com_open_name(printer.device().c_str(), 115200);
    ASSERT_NE(held, serial::INVALID_PORT);
    const ProgramResult busy = k40ctl({"-p", printer.device(), "msr", "read", "--count", "1"});
    serial::com_close(held);
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.err.find("k40ctl: " + printer.device() + ": busy; process " +
                            std::to_string(getpid()) + " (tests) has it open\n"),
              std::string::npos)
        << busy.err;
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

// The printer's side hangs up at the second block (requests: ENQ, mode switch, erase, blocks):
// the run's message gives the reason, once, and the exit status is 5.
TEST(K40ctl, LostLineDuringADownloadIsToldOnce) {
    const std::string app = testing::TempDir() + "k40ctl-lost-" + std::to_string(getpid()) + ".app";
    std::ofstream(app, std::ios::binary) << std::string(5000, 'x');
    SimProcess printer({"--hangup-at", "5", "--erase-time", "50"});
    const ProgramResult run =
        k40ctl({"-p", printer.device(), "--frame-size", "1000", "download", app});
    std::remove(app.c_str());
    EXPECT_EQ(run.status, 5) << run.err;
    const std::string lost = "The printer's line was lost: ";
    const size_t first = run.err.find(lost);
    ASSERT_NE(first, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(lost, first + 1), std::string::npos) << run.err;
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

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string temp_path(const std::string& name) {
    return testing::TempDir() + "k40ctl-" + std::to_string(getpid()) + "-" + name;
}

// --sim-paper as in the window: the built-in printer appends what it prints to the file.
TEST(K40ctl, SimulatedPaperGoesToTheGivenFile) {
    const std::string paper = temp_path("sim-paper.bin");
    std::remove(paper.c_str());
    for (const char* text : {"Hi", "Ho"}) {
        const ProgramResult print =
            k40ctl({"--simulate", "--sim-paper", paper, "print", "--text", text});
        EXPECT_EQ(print.status, 0) << print.err;
    }
    EXPECT_EQ(slurp(paper), "HiHo");
    std::remove(paper.c_str());
}

TEST(K40ctl, PrintJoinsThePartsInOrderOnTheWire) {
    // The printer runs in this process, so that every byte on the line can be checked.
    sim::PrinterSim printer;
    std::string error;
    ASSERT_TRUE(printer.start(error)) << error;
    const ProgramResult print =
        k40ctl({"-p", printer.devicePath(), "print", "--command", "Initialize printer", "--text",
                "Hi\\n", "--hex", "0x1B,0x40", "--unicode-hex", "41 00 2D 4E", "--command", "2"});
    EXPECT_EQ(print.status, 0) << print.err;
    EXPECT_EQ(print.out, "Printed 13 bytes\n");
    // ENQ, one data frame with the 13 bytes 1B 40 'H' 'i' CR LF 1B 40 'A' E4 B8 AD LF, EOT.
    EXPECT_EQ(
        to_hex(printer.received()),
        "C0 05 C1 C0 44 30 30 30 31 33 1B 40 48 69 0D 0A 1B 40 41 E4 B8 AD 0A B6 2A C1 C0 04 C1");
    const std::vector<uint8_t> paper = printer.paper();
    EXPECT_EQ(std::string(paper.begin(), paper.end()), "\x1b@Hi\r\n\x1b@A\xE4\xB8\xAD\n");
}

TEST(K40ctl, MalformedPrintTextSendsNothing) {
    const std::string paper = temp_path("paper-bad.bin");
    SimProcess printer({"--paper", paper});
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--hex", "1B 4G"}, {"--command", "Set line space"}, {"--unicode-hex", "41 00 2D"}}) {
        std::vector<std::string> full = {"-p", printer.device(), "print"};
        full.insert(full.end(), args.begin(), args.end());
        const ProgramResult print = k40ctl(full);
        EXPECT_EQ(print.status, 2) << args[1];
        EXPECT_EQ(print.err, "k40ctl: input char format error\n");
    }
    EXPECT_EQ(k40ctl({"-p", printer.device(), "print", "--command", "no such"}).status, 2);
    EXPECT_EQ(slurp(paper), "");
}

TEST(K40ctl, NativeTextFollowsTheLocaleAndEmptyConversionsAreRefused) {
    sim::PrinterSim printer;
    std::string error;
    ASSERT_TRUE(printer.start(error)) << error;
    struct Case {
        const char* locale;
        std::vector<std::string> parts;
        int status;
        std::string paper;  // what the printer received
        std::string complaint;
    };
    const std::string gruesse =
        "Gr\xC3\xBC\xC3\x9F"
        "e";  // UTF-8, as typed in a UTF-8 terminal
    const Case cases[] = {
        {"C.UTF-8", {"--native", gruesse}, 0, gruesse, ""},
        {"C", {"--native", gruesse}, 2, "", "cannot be converted from the locale's character set"},
        {"C", {"--native", "plain"}, 0, "plain", ""},
        {"C.UTF-8", {"--hex", "41", "--unicode-hex", " , "}, 2, "", "holds no code units"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.parts[1]);
        printer.withState([](sim::PrinterState& state) { state.paper.clear(); });
        setenv("LC_ALL", c.locale, 1);
        std::vector<std::string> args = {"-p", printer.devicePath(), "print"};
        args.insert(args.end(), c.parts.begin(), c.parts.end());
        const ProgramResult print = k40ctl(args);
        unsetenv("LC_ALL");
        EXPECT_EQ(print.status, c.status) << print.err;
        const std::vector<uint8_t> paper = printer.paper();
        EXPECT_EQ(std::string(paper.begin(), paper.end()), c.paper);
        EXPECT_NE(print.err.find(c.complaint), std::string::npos) << print.err;
    }
}

TEST(K40ctl, PrintFailureOfThePrinter) {
    SimProcess printer;
    printer.command("fault no-reply");
    const ProgramResult print = k40ctl({"-p", printer.device(), "print", "--hex", "0A"});
    EXPECT_EQ(print.status, 1);
    EXPECT_EQ(print.err,
              "k40ctl: k40_print_text meet error\n"
              "k40ctl: no reply within 2 s: is the printer on, and set to the port's rate?\n");
}

TEST(K40ctl, CatalogListsTheTwentyFourEntries) {
    const ProgramResult catalog = k40ctl({"catalog"});
    EXPECT_EQ(catalog.status, 0);
    EXPECT_EQ(std::count(catalog.out.begin(), catalog.out.end(), '\n'), 24);
    EXPECT_NE(catalog.out.find("1\tHorizontal tab\t09\n"), std::string::npos) << catalog.out;
    const ProgramResult verbose = k40ctl({"catalog", "-v"});
    EXPECT_GT(verbose.out.size(), catalog.out.size());
}

TEST(K40ctl, DownloadWritesTheFlashAndAsksItsQuestions) {
    const std::string flash = temp_path("flash.bin");
    const std::string app = temp_path("fw.app");
    std::string image(10000, '\0');
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>(i * 13);
    }
    std::ofstream(app, std::ios::binary) << image;
    {
        SimProcess printer({"--flash", flash, "--erase-time", "50"});
        const ProgramResult run =
            k40ctl({"-p", printer.device(), "--frame-size", "3500", "download", app});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("fw.app: 10000 of 10000 bytes, "), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "1 of 1 files written; result 0\n");
        EXPECT_EQ(printer.stop(), 0);
    }
    // APP images go to 0x80008000, the flash file starts at 0x80000000.
    const std::string written = slurp(flash);
    ASSERT_GE(written.size(), 0x8000 + image.size());
    EXPECT_TRUE(written.compare(0x8000, image.size(), image) == 0);

    // The frame size question needs a terminal or -y.
    SimProcess printer;
    const ProgramResult asked =
        k40ctl({"-p", printer.device(), "--frame-size", "4096", "download", app});
    EXPECT_EQ(asked.status, 2);
    EXPECT_EQ(
        k40ctl({"-p", printer.device(), "-y", "--frame-size", "4096", "download", app}).status, 0);
    const ProgramResult missing = k40ctl({"-p", printer.device(), "download", app + ".missing"});
    EXPECT_EQ(missing.status, 3) << missing.err;
    std::remove(app.c_str());
    std::remove(flash.c_str());
}

// Waits until the printer has received a download block, at most @p wait_ms.
bool wait_for_block(const sim::PrinterSim& printer, int wait_ms) {
    return wait_for(
        [&printer] {
            for (const auto& request : printer.requests()) {
                if (request.isFrame && request.command == 'D') {
                    return true;
                }
            }
            return false;
        },
        std::chrono::milliseconds(wait_ms), std::chrono::milliseconds(20));
}

TEST(K40ctl, CtrlCCancelsADownloadAtTheNextBlock) {
    const std::string app = temp_path("big.app");
    std::ofstream(app, std::ios::binary) << std::string(60000, 'x');  // no erase animation
    sim::PrinterSim printer;
    std::string error;
    ASSERT_TRUE(printer.start(error)) << error;
    RunningProgram run(
        {K40CTL_PROGRAM, "-p", printer.devicePath(), "--frame-size", "1000", "download", app});
    ASSERT_TRUE(wait_for_block(printer, 10000));
    run.signal(SIGINT);
    const ProgramResult result = run.wait();
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_NE(result.err.find("Update flash error or canceled!"), std::string::npos) << result.err;
    // The file's line says how it ended, in the window's words.
    EXPECT_NE(result.err.find("big.app: stopped after "), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "0 of 1 files written; result -9\n");
    std::remove(app.c_str());
}

// Each file is reported once, at its end, by its own result; without a terminal there is no
// animation, and every message is printed once.
TEST(K40ctl, DownloadReportsEachFileByItsOwnResult) {
    const std::string f32 = temp_path("f32.app");
    const std::string fon = temp_path("b.fon");
    const std::string res = temp_path("bad.res");
    std::ofstream(f32, std::ios::binary) << std::string(32, 'a');
    std::ofstream(fon, std::ios::binary) << std::string(100, 'b');  // 112 bytes on the wire
    std::ofstream(res, std::ios::binary) << "not a flash image";
    const std::string pid = std::to_string(getpid());
    struct Case {
        const char* what;
        const char* fault;
        std::vector<std::string> files;
        int status;
        std::string summary;
        std::vector<std::string> errors;  // each line of the error stream, up to its times
    };
    const Case cases[] = {
        {"two files",
         "",
         {f32, fon},
         0,
         "2 of 2 files written; result 0\n",
         {"k40ctl-" + pid + "-f32.app: 32 of 32 bytes, ",
          "k40ctl-" + pid + "-b.fon: 112 of 112 bytes, ",
          "Firmware Loader!: Downloading is successful!"}},
        {"a file that cannot be loaded stops the run after the first",
         "",
         {f32, res, fon},
         3,
         "1 of 3 files written; result -9\n",
         {"k40ctl-" + pid + "-f32.app: 32 of 32 bytes, ",
          "Warning!: k40ctl-" + pid + "-bad.res: The type of file is not correct!"}},
        {"failed erase",
         "fault fail-erase",
         {f32, fon},
         1,
         "0 of 2 files written; result -9\n",
         {"K40 File download!: Erase error!",
          "k40ctl-" + pid + "-f32.app: stopped after 0 of 32 bytes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimProcess printer({"--erase-time", "50"});
        if (*c.fault != '\0') {
            printer.command(c.fault);
        }
        std::vector<std::string> args = {"-p", printer.device(), "download"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const ProgramResult run = k40ctl(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.summary);
        const std::vector<std::string> lines = lines_of(run.err);
        ASSERT_EQ(lines.size(), c.errors.size()) << run.err;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(c.errors[i], 0), 0U) << lines[i];
        }
    }
    for (const std::string& file : {f32, fon, res}) {
        std::remove(file.c_str());
    }
}

// On a terminal the line is redrawn with the bytes written and the rate; after a failed erase
// no animation line comes back.
TEST(K40ctl, DownloadProgressOnATerminal) {
    const std::string f32 = temp_path("term.app");
    std::ofstream(f32, std::ios::binary) << std::string(32, 'a');
    for (const bool fail : {false, true}) {
        SimProcess printer({"--erase-time", "50"});
        if (fail) {
            printer.command("fault fail-erase");
        }
        RunningProgram run({K40CTL_PROGRAM, "-p", printer.device(), "download", f32}, "", "", true);
        const ProgramResult result = run.wait();
        EXPECT_EQ(result.status, fail ? 1 : 0) << result.err;
        const std::string name = "k40ctl-" + std::to_string(getpid()) + "-term.app";
        if (fail) {
            const size_t error = result.err.find("K40 File download!: Erase error!");
            ASSERT_NE(error, std::string::npos) << result.err;
            EXPECT_EQ(result.err.find("Erasing flash", error), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(name + ": stopped after 0 of 32 bytes"), std::string::npos);
        } else {
            EXPECT_NE(result.err.find("\r\033[K" + name + ": 32 of 32 bytes, "), std::string::npos)
                << result.err;
            EXPECT_NE(result.err.find(name + ": 32 of 32 bytes, "), std::string::npos);
            EXPECT_NE(result.err.find(" done in "), std::string::npos);
        }
    }
    std::remove(f32.c_str());
}

TEST(K40ctl, PicturesAsTextPrintedAndAsResourceFiles) {
    const std::string bmp = std::string(K40_TEST_DATA_DIR) + "/bmp/pic16x2.bmp";
    const ProgramResult text = k40ctl({"image-cmd", bmp});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, slurp(std::string(K40_TEST_DATA_DIR) + "/imaging/pic16x2_commands.txt"));
    const ProgramResult margin = k40ctl({"image-cmd", bmp, "--margin", "384"});
    EXPECT_EQ(margin.status, 2);
    EXPECT_EQ(margin.out, "");
    EXPECT_NE(margin.err.find("LeftMargin not valid"), std::string::npos) << margin.err;
    // Failures go to the error stream: the output file would hold only command text.
    for (const std::string& broken :
         {bmp + ".none", std::string(K40_TEST_DATA_DIR) + "/bmp/index_beyond_table.bmp"}) {
        const ProgramResult failed = k40ctl({"image-cmd", broken});
        EXPECT_EQ(failed.status, 3) << broken;
        EXPECT_EQ(failed.out, "") << broken;
        EXPECT_EQ(failed.err.rfind("k40ctl: ", 0), 0U) << failed.err;
    }
    EXPECT_EQ(k40ctl({"image-cmd", bmp, "--margin", "x"}).err,
              "k40ctl: Please enter a positive integer.\n");
    // A picture over the tool's limit (a sparse file here) is refused before it is read.
    const std::string huge = temp_path("huge.bmp");
    {
        std::ofstream file(huge, std::ios::binary);
        file << "BM";
        file.seekp(imaging::kMaxPictureFileBytes);
        file << '\0';
    }
    const ProgramResult refused = k40ctl({"image-cmd", huge});
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "k40ctl: " + huge +
                               " is larger than 256 MiB (268435456 bytes), the largest picture "
                               "the tool takes.\n");
    std::remove(huge.c_str());

    SimProcess printer;
    EXPECT_EQ(k40ctl({"-p", printer.device(), "print-image", bmp, "--double"}).status, 0);
    const ProgramResult missing = k40ctl({"-p", printer.device(), "print-image", bmp + ".none"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err, "k40ctl: Cannot load image\nk40ctl: " + bmp + ".none: no such file\n");

    const std::string pic = temp_path("logos.pic");
    const ProgramResult built = k40ctl({"build-res", "--form", "pic", "-o", pic, bmp, bmp});
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.out, "generate resource file succeed!\n");
    // The same bytes as the library's own resource file of these pictures.
    const std::string direct = temp_path("direct.pic");
    const std::vector<std::string> sources = {bmp, bmp};
    ASSERT_EQ(
        imaging::appendImagesAndWriteBack(direct.c_str(), sources, imaging::ResourceForm::Old), 0);
    EXPECT_EQ(slurp(pic), slurp(direct));
    EXPECT_FALSE(slurp(pic).empty());
    std::remove(direct.c_str());
    EXPECT_EQ(k40ctl({"build-res", "--form", "ap2", "-o", pic, bmp}).err,
              "k40ctl: please input correct dest resource file name\n");
    const std::vector<std::string> ten(10, bmp);
    std::vector<std::string> args = {"build-res", "--form", "pic", "-o", pic};
    args.insert(args.end(), ten.begin(), ten.end());
    EXPECT_EQ(k40ctl(args).err, "k40ctl: bmp source file not ready or too many bmp source file\n");
    std::remove(pic.c_str());
}

// What the Setting page refuses, settings refuses in the page's words, and stores nothing.
TEST(K40ctl, SettingsRefusesWhatTheSettingPageRefuses) {
    std::filesystem::remove_all(settings_folder());
    ASSERT_EQ(k40ctl({"settings"}).status, 0);  // creates the store
    const std::string before = slurp(settings_folder() + "/settings");
    ASSERT_FALSE(before.empty());
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"--frame-size", "0"},
         2,
         "k40ctl: --frame-size 0: Please enter an integer between 1 and 9999.\n"},
        {{"--timeout", "x", "--frame-size", "100"},
         2,
         "k40ctl: --timeout x: Please enter an integer.\n"},
        {{"--baud", "12345"},
         2,
         "k40ctl: --baud 12345: Please choose one of the baud rates in the list (9600, 19200, "
         "38400, 57600, 115200).\n"},
        {{"--port", "LPT1"},
         2,
         "k40ctl: --port LPT1: not a port; give COM1 to COM50 or a device path\n"},
        {{"--log-dir", "/k40-no-such-folder"},
         2,
         "k40ctl: --log-dir /k40-no-such-folder: no such folder\n"},
        {{"--port", "/dev/k40-no-such-port", "--baud", "9600"},
         1,
         "k40ctl: /dev/k40-no-such-port:  This port cannot be accessed. It probably does not "
         "exist or is already in use.\n"
         "k40ctl: /dev/k40-no-such-port: no such device; check the name and that the adapter "
         "is plugged in\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = {"settings"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult run = k40ctl(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(slurp(settings_folder() + "/settings"), before);
    }
}

// A port is stored only once it opens, as Open port does; the next command without -p uses it.
TEST(K40ctl, SettingsStoresAPortThatOpensAndShowsTheValues) {
    std::filesystem::remove_all(settings_folder());
    const std::string store = settings_folder() + "/settings";
    // The default key ledger is in the user's data folder; showing it makes nothing there.
    const std::string data = settings_folder() + "/data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    unsetenv("K40_LEDGER");
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const ProgramResult fresh = k40ctl({"settings"});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(fresh.out,
              "Port: none\nBaudrate: 115200\nMaximum frame size: 3500\nTimeout: 240\n"
              "Injection log folder: ../Log (default)\nKey ledger: " +
                  data + "/k40-device-manager/key-ledger.sqlite3 (default)\nStation: " +
                  std::string(host[0] != 0 ? host : "station") + "\nStored in: " + store + "\n");
    EXPECT_FALSE(std::filesystem::exists(data));

    SimProcess printer;
    const ProgramResult stored =
        k40ctl({"settings", "--port", printer.device(), "--baud", "38400", "--frame-size", "4000",
                "--timeout", "100", "--log-dir", testing::TempDir(), "--ledger",
                "postgresql://k40:choose-one@db.example/k40ledger", "--station", " bench-7 "});
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(stored.status, 0) << stored.err;
    const std::string log_dir = std::filesystem::weakly_canonical(testing::TempDir()).string();
    EXPECT_EQ(stored.out, "Port: " + printer.device() +
                              "\nBaudrate: 38400\nMaximum frame size: 4000\nTimeout: 100\n"
                              "Injection log folder: " +
                              log_dir +
                              " (stored)\nKey ledger: postgresql://k40:***@db.example/k40ledger "
                              "(stored)\nStation: bench-7\nStored in: " +
                              store + "\n");
    printer.command("swipe A|B|C");
    const ProgramResult read = k40ctl({"msr", "read", "--count", "1"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out.rfind("Track 1: A\nTrack 2: B\nTrack 3: C\n", 0), 0U) << read.out;

    // The numbers alone need no port; an empty folder goes back to the default.
    const ProgramResult numbers = k40ctl({"settings", "--timeout", "7", "--log-dir", ""});
    EXPECT_EQ(numbers.status, 0) << numbers.err;
    EXPECT_NE(numbers.out.find("Port: " + printer.device() +
                               "\nBaudrate: 38400\n"
                               "Maximum frame size: 4000\nTimeout: 7\n"
                               "Injection log folder: ../Log (default)\n"),
              std::string::npos)
        << numbers.out;
}

}  // namespace
}  // namespace k40::test
