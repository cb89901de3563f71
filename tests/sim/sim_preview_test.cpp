// The simulator program's print preview: a picture printed to k40-printer-sim over its
// pseudo-terminal comes back in the preview file as the picture's black-and-white form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_streams.h"
#include "imaging/raster_commands.h"
#include "pictures.h"
#include "programs.h"
#include "protocol/link_state.h"
#include "serial/com_port.h"
#include "temp_folder.h"

namespace k40::imaging {
namespace {

// The PBM the preview must hold: the picture's black dots at the left of a 384-dot line.
std::vector<uint8_t> expected_preview(const std::string& file) {
    BmpImage image;
    EXPECT_EQ(image_load_file(image, test::bmp_path(file).c_str()), 0);
    const std::string header = "P4\n384 " + std::to_string(image.height) + "\n";
    std::vector<uint8_t> pbm(header.begin(), header.end());
    for (int32_t y = 0; y < image.height; ++y) {
        std::vector<uint8_t> row(48, 0);
        for (int32_t x = 0; x < image.width; ++x) {
            PixelColor color{};
            EXPECT_EQ(image_get_pixel(image, y, x, color), 0);
            if (is_black_dot(color)) {
                row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
        pbm.insert(pbm.end(), row.begin(), row.end());
    }
    return pbm;
}

TEST(SimulatorPreview, PrintedPictureIsInThePreviewNowAndAtTheEnd) {
    test::CaptureStreams streams;
    test::TempFolder folder;
    const std::string atEnd = folder.file("at_end.pbm");
    const std::string now = folder.file("now.pbm");
    test::SimProcess sim({"--preview", atEnd});
    ASSERT_FALSE(sim.device().empty());
    protocol::reset_link_state();
    const serial::PortHandle port = serial::com_open_name(sim.device().c_str(), 115200);
    ASSERT_NE(port, serial::INVALID_PORT);
    serial::sharedPort = port;

    EXPECT_EQ(print_image_file(test::bmp_path("bw1_13x5.bmp").c_str(), false, 0), 0);
    serial::sharedPort = serial::INVALID_PORT;
    serial::com_close(port);
    sim.command("preview " + now);
    sim.command("quit");
    EXPECT_EQ(sim.stop(), 0);

    const std::vector<uint8_t> expected = expected_preview("bw1_13x5.bmp");
    EXPECT_EQ(test::read_file_bytes(now), expected);
    EXPECT_EQ(test::read_file_bytes(atEnd), expected);
}

}  // namespace
}  // namespace k40::imaging
