// k40ctl download: the flash written and the questions asked, a lost line told once, Ctrl-C
// at the next block, each file's own result, and the progress line on a terminal.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "k40ctl_run.h"
#include "printer_sim.h"
#include "text_lines.h"
#include "wait_for.h"

namespace k40::test {
namespace {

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

// A block the printer refuses has the file sent again from its start, said on a line of its own;
// the flash then holds the image.
TEST(K40ctl, DownloadTellsAFileSentAgain) {
    const std::string flash = temp_path("again.bin");
    const std::string app = temp_path("again.app");
    const std::string image(2400, 'r');  // blocks of 1000, 1000 and 400
    std::ofstream(app, std::ios::binary) << image;
    {
        SimProcess printer({"--flash", flash, "--erase-time", "50"});
        printer.command("fault refuse-block 2");
        const ProgramResult run =
            k40ctl({"-p", printer.device(), "--frame-size", "1000", "download", app});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("k40ctl-" + std::to_string(getpid()) +
                               "-again.app: block 2 of 3 not confirmed: file sent again from its "
                               "start, pass 2 of 3\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "1 of 1 files written; result 0\n");
        EXPECT_EQ(printer.stop(), 0);
    }
    EXPECT_EQ(slurp(flash).compare(0x8000, image.size(), image), 0);
    std::remove(app.c_str());
    std::remove(flash.c_str());
}

// A file whose flash range leaves its region is refused before the printer hears anything.
TEST(K40ctl, DownloadRefusesARangeOutsideItsRegion) {
    const std::string ap2 = temp_path("boot.ap2");
    std::string file(32 + 64, '\0');
    const uint32_t words[3] = {0x55667788, 0x80000000, 64};  // magic, address, length
    for (int w = 0; w < 3; ++w) {
        for (int b = 0; b < 4; ++b) {
            file[static_cast<size_t>(w * 4 + b)] = static_cast<char>(words[w] >> (8 * b));
        }
    }
    std::ofstream(ap2, std::ios::binary) << file;
    sim::PrinterSim printer;
    std::string error;
    ASSERT_TRUE(printer.start(error)) << error;
    const ProgramResult run = k40ctl({"-p", printer.devicePath(), "-y", "download", ap2});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(
        run.err.find("Warning!: The flash range of this file is outside its region!\nk40ctl-" +
                     std::to_string(getpid()) +
                     "-boot.ap2: flash 0x80000000 to 0x8000003F, outside the picture "
                     "resource area (0x801E0000 to 0x801FFFFF)\n"),
        std::string::npos)
        << run.err;
    EXPECT_TRUE(printer.received().empty());
    std::remove(ap2.c_str());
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

}  // namespace
}  // namespace k40::test
