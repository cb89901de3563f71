// The simulator program keeps what a download wrote: its --flash file after it stops.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ap2_files.h"
#include "download/download_file.h"
#include "download/download_thread.h"
#include "download_handlers.h"
#include "programs.h"
#include "recording_view.h"
#include "serial/com_port.h"
#include "temp_folder.h"

namespace k40::download {
namespace {

// The image travels the whole way from a file through the serial port to the separate simulator
// process, and is then looked for in the file that process leaves behind.
TEST(SimulatorProgram, FlashFileHoldsTheDownloadedImage) {
    k40::test::TempFolder folder;
    const std::string flash = (folder.path() / "flash.bin").string();
    k40::test::SimProcess printer({"--flash", flash, "--erase-time", "150"});
    ASSERT_FALSE(printer.device().empty());
    serial::sharedPort = serial::com_open_name(printer.device().c_str(), 115200);
    ASSERT_NE(serial::sharedPort.load(), serial::INVALID_PORT);

    // 100 is not a multiple of 16, so the last 16-byte unit is partly filled and the padding
    // shows.
    const std::vector<uint8_t> image = test::pattern(100, 21);
    test::RecordingView view;
    EXPECT_EQ(download_all_files(view, {folder.write("logo.pic", image)}), 0);
    serial::com_close(serial::sharedPort);
    serial::sharedPort = serial::INVALID_PORT;
    // The flash file is read only after the program has ended with code 0.
    EXPECT_EQ(printer.stop(), 0);

    std::ifstream in(flash, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), sim::kFlashSize);
    // The file starts at the flash base, so an address becomes an offset by subtraction.
    const size_t at = kPictureAddress - sim::kFlashBase;
    std::vector<uint8_t> expected = image;
    expected.resize(112, 0);  // rounded up to 16 with zeros
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + 112), expected);
    // 0xFF right after byte 112 shows that the padding ends there.
    EXPECT_EQ(bytes[at + 112], 0xFF);
}

}  // namespace
}  // namespace k40::download
