// The simulator's print preview: raster commands on the paper become dot rows; everything else
// is skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/paper_render.h"
#include "pictures.h"
#include "temp_folder.h"
#include "vec_file.h"

namespace k40::imaging {
namespace {

using test::from_hex;

// The first four bytes are text. The command 1B 58 31 then gives 2 bytes per row and 2 rows, so FF
// 00 is the first row and AA AA the second; the closing 1B 40 draws nothing.
TEST(PaperRender, NormalRowsAreDrawnAtTheLeftAndTextIsSkipped) {
    const auto paper = from_hex("48 69 0D 0A 1B 58 31 02 02 FF 00 AA AA 1B 40");
    const PaperPicture picture = render_paper(paper);
    ASSERT_EQ(picture.width, 384);
    ASSERT_EQ(picture.height, 2);
    for (int32_t x = 0; x < 16; ++x) {
        EXPECT_EQ(picture.black(x, 0), x < 8) << x;
        // The highest bit is the leftmost dot: AA is 10101010, black at the even places.
        EXPECT_EQ(picture.black(x, 1), x % 2 == 0) << x;
    }
    EXPECT_EQ(std::count(picture.dots.begin(), picture.dots.end(), 1), 8 + 8);
}

TEST(PaperRender, DoubleSizeDrawsEveryDotTwoByTwo) {
    // A0 is 10100000, so dots 0 and 2 are black; doubled they cover 0 to 1 and 4 to 5, on two
    // rows.
    const PaperPicture picture = render_paper(from_hex("1B 58 34 01 01 A0"));
    ASSERT_EQ(picture.height, 2);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            EXPECT_EQ(picture.black(x, y), x < 2 || x == 4 || x == 5) << x << "," << y;
        }
    }
}

TEST(PaperRender, MalformedOrCutCommandsAreNotDrawn) {
    // In turn: three of four data bytes, an unknown mode 32, 25 bytes where a double-size line
    // holds 24, 49 where a normal one holds 48, then 0 and 65 rows.
    for (const char* paper : {"1B 58 31 02 02 FF 00 AA", "1B 58 32 01 01 FF", "1B 58 34 19 01",
                              "1B 58 31 31 01", "1B 58 31 01 00", "1B 58 31 01 41"}) {
        EXPECT_EQ(render_paper(from_hex(paper)).height, 0) << paper;
    }
}

TEST(PaperRender, PreviewFileIsAPortableBitmap) {
    test::TempFolder folder;
    std::string error;
    const std::string path = folder.file("preview.pbm");
    ASSERT_TRUE(write_paper_preview(from_hex("1B 58 31 02 01 80 01"), path, error)) << error;
    // The row is padded to the full line of 384 dots, 48 bytes, although the command fills only
    // two.
    std::vector<uint8_t> expected = {'P', '4', '\n', '3', '8', '4', ' ', '1', '\n'};
    std::vector<uint8_t> row(48, 0);
    row[0] = 0x80;
    row[1] = 0x01;
    expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(test::read_file_bytes(path), expected);
    EXPECT_FALSE(write_paper_preview(from_hex("00"), folder.file("none/p.pbm"), error));
    EXPECT_NE(error.find("none/p.pbm"), std::string::npos);
}

}  // namespace
}  // namespace k40::imaging
