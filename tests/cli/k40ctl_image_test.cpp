// k40ctl's picture commands as a user runs them: pictures as text, printed and as resource files,
// refusals that say why, long prints asked about and ended cleanly by Ctrl-C.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/bmp_reader.h"
#include "imaging/flash_resources.h"
#include "k40ctl_run.h"
#include "pictures.h"
#include "printer_sim.h"
#include "programs.h"
#include "vec_file.h"
#include "wait_for.h"

namespace k40::test {
namespace {

// A 1-bit picture 384 dots wide and @p rows tall, a pattern of dots on every row.
std::string long_picture(int32_t rows) {
    const std::string path = temp_path("long.bmp");
    std::ofstream file(path, std::ios::binary);
    file << indexed_bmp_header(384, rows, 48, 1, 0x000000, 0xFFFFFF);
    const std::string row(48, '\x55');
    for (int32_t i = 0; i < rows; ++i) {
        file << row;
    }
    return path;
}

// A file over the tool's picture limit, sparse, that starts like a BMP.
std::string huge_picture() {
    const std::string path = temp_path("huge.bmp");
    std::ofstream(path, std::ios::binary) << "BM";
    std::filesystem::resize_file(path, 300u << 20);
    return path;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A margin at or beyond the line's end would print blank paper: refused as image-cmd refuses it.
TEST(K40ctlImage, MarginOffThePaperIsRefusedBeforeAnythingIsSent) {
    const std::string bmp = std::string(K40_TEST_DATA_DIR) + "/bmp/pic16x2.bmp";
    sim::PrinterSim printer;
    std::string error;
    ASSERT_TRUE(printer.start(error)) << error;
    for (const auto& options : std::vector<std::vector<std::string>>{
             {"--margin", "400"}, {"--margin", "384"}, {"--double", "--margin", "192"}}) {
        std::vector<std::string> args = {"-p", printer.devicePath(), "print-image", bmp};
        args.insert(args.end(), options.begin(), options.end());
        const ProgramResult result = k40ctl(args);
        EXPECT_EQ(result.status, 2) << options.back();
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "k40ctl: the margin " + options.back() +
                                  " is out of range: 0 to 383 dots, 0 to 191 with --double\n");
    }
    EXPECT_TRUE(printer.received().empty());
    EXPECT_EQ(k40ctl({"-p", printer.devicePath(), "print-image", bmp, "--margin", "383"}).status,
              0);
}

// Each failure names what and why on the line below the prescribed first line.
TEST(K40ctlImage, FailuresSayWhyOnASecondLine) {
    const std::string huge = huge_picture();
    const std::string compressed = std::string(K40_TEST_DATA_DIR) + "/bmp/rle8_7x3.bmp";
    const std::string tooLarge =
        ": larger than 256 MiB (268435456 bytes), the largest picture the tool takes\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"--simulate", "print-image", huge},
         3,
         "k40ctl: Cannot load image\nk40ctl: " + huge + tooLarge},
        {{"build-res", "--form", "pic", "-o", temp_path("x.pic"), huge},
         3,
         "k40ctl: appendImagesAndWriteBack error\nk40ctl: " + huge + tooLarge},
        {{"build-res", "--form", "ap2", "-o", "/nonexistent/x.ap2", compressed},
         3,
         "k40ctl: appendImagesAndWriteBack error\nk40ctl: /nonexistent/x.ap2: cannot be created: "
         "no such folder\n"},
        {{"build-res", "--form", "ap2", "-o", temp_path("x.ap2"), compressed},
         3,
         "k40ctl: appendImagesAndWriteBack error\nk40ctl: " + compressed +
             ": a compressed BMP picture: only uncompressed ones can be printed; make an "
             "uncompressed one, for instance with ImageMagick: convert in.bmp BMP3:name.bmp\n"},
    };
    for (const Case& c : cases) {
        const ProgramResult result = k40ctl(c.args);
        EXPECT_EQ(result.status, c.status) << c.err;
        EXPECT_EQ(result.err, c.err);
    }
    std::remove(huge.c_str());
}

// Waits until the printer has received @p count data frames, at most @p wait_ms.
bool wait_for_frames(const sim::PrinterSim& printer, size_t count, int wait_ms) {
    return wait_for(
        [&printer, count] {
            size_t frames = 0;
            for (const auto& request : printer.requests()) {
                frames += request.isFrame && request.command == 'D' ? 1 : 0;
            }
            return frames >= count;
        },
        std::chrono::milliseconds(wait_ms), std::chrono::milliseconds(20));
}

// A print of more than 3 m of paper needs a Yes; Ctrl-C ends it between two commands with EOT
// and the documented status 4.
TEST(K40ctlImage, LongPrintIsAskedAndCtrlCEndsItWithEot) {
    const std::string bmp = long_picture(30000);  // 3.75 m, 469 commands
    sim::PrinterSim printer;
    std::string error;
    ASSERT_TRUE(printer.start(error)) << error;
    const ProgramResult asked = k40ctl({"-p", printer.devicePath(), "print-image", bmp});
    EXPECT_EQ(asked.status, 2);
    EXPECT_NE(asked.err.find("\"The picture prints 3.8 m of paper. Print it?\" needs an answer"),
              std::string::npos)
        << asked.err;
    EXPECT_TRUE(printer.received().empty());

    RunningProgram run({K40CTL_PROGRAM, "-p", printer.devicePath(), "-y", "print-image", bmp});
    ASSERT_TRUE(wait_for_frames(printer, 2, 20000));
    run.signal(SIGINT);
    const ProgramResult result = run.wait();
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_NE(result.err.find("k40ctl: Print stopped after "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" of 469 commands."), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(ends_with(to_hex(printer.received()), "C0 04 C1"));
    std::remove(bmp.c_str());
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
        imaging::append_images_and_write_back(direct.c_str(), sources, imaging::ResourceForm::Old),
        0);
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

}  // namespace
}  // namespace k40::test
