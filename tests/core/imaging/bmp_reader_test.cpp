// The BMP reader on files made by independent encoders (PIL, ImageMagick) and on broken files:
// the colours it reads must be those the encoder's own decoder reads, and every broken file is
// refused with its code and trace.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "capture_streams.h"
#include "imaging/bmp_reader.h"
#include "imaging/flash_resources.h"
#include "imaging/raster_commands.h"
#include "pictures.h"
#include "temp_folder.h"

namespace k40::imaging {
namespace {

using test::bmp_path;
using test::CaptureStreams;

// One picture and what loading it must give. For the depths 1, 4 and 8 colorCount is the full
// table, 2 to the power of cBits, so 4 bits give 16. It is 0 for 24 and 32 bits, where the pixels
// hold their colours themselves.
struct Fixture {
    const char* file;
    const char* expected;  // PIL's decoding of the same picture (see make_fixtures.py)
    int32_t width;
    int32_t height;
    int32_t cBits;
    int32_t colorCount;
};

// Adds nothing to the base class. It gives the test and its table of values a common name by which
// they are joined.
class EncoderFixture : public testing::TestWithParam<Fixture> {};

TEST_P(EncoderFixture, LoadsWithTheColoursTheEncoderWrote) {
    const Fixture& f = GetParam();
    BmpImage image;
    CaptureStreams streams;
    // The capture must exist before the load, so that a failed load can print the reader's own
    // trace. ASSERT stops the test here, because the pixel loops would make no sense on a picture
    // that was not loaded.
    ASSERT_EQ(image_load_file(image, bmp_path(f.file).c_str()), 0) << streams.error();
    EXPECT_EQ(image.width, f.width);
    EXPECT_EQ(image.height, f.height);
    EXPECT_EQ(image.cBits, f.cBits);
    EXPECT_EQ(image.colorCount, f.colorCount);

    const test::PpmPicture expected = test::read_ppm(f.expected);
    // Checked before the loops, which take their limits from the table and use them to index the
    // expected picture as well.
    ASSERT_EQ(expected.width, f.width);
    ASSERT_EQ(expected.height, f.height);
    for (int32_t row = 0; row < f.height; ++row) {
        for (int32_t column = 0; column < f.width; ++column) {
            PixelColor color{};
            ASSERT_EQ(image_get_pixel(image, row, column, color), 0);
            const PixelColor& want = expected.at(row, column);
            // The fourth byte is the colour table's reserved byte; only blue, green, red count.
            EXPECT_EQ((PixelColor{color[0], color[1], color[2], 0}), want)
                << "row " << row << " column " << column;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryDepthAndHeader, EncoderFixture,
                         testing::Values(Fixture{"bw1_13x5.bmp", "bw1_13x5.ppm", 13, 5, 1, 2},
                                         Fixture{"pic8x8.bmp", "pic8x8.ppm", 8, 8, 1, 2},
                                         Fixture{"pal4_7x3.bmp", "pal4_7x3.ppm", 7, 3, 4, 16},
                                         Fixture{"pal8_9x4.bmp", "pal8_9x4.ppm", 9, 4, 8, 256},
                                         Fixture{"rgb24_10x2.bmp", "rgb24_10x2.ppm", 10, 2, 24, 0},
                                         Fixture{"rgb24_7x3.bmp", "rgb24_7x3.ppm", 7, 3, 24, 0},
                                         Fixture{"rgba32_5x3.bmp", "rgba32_5x3.ppm", 5, 3, 32, 0},
                                         Fixture{"bitfields32_7x3.bmp", "bitfields32_7x3.ppm", 7, 3,
                                                 32, 0},
                                         Fixture{"core4_7x3.bmp", "core4_7x3.ppm", 7, 3, 4, 16}),
                         [](const testing::TestParamInfo<Fixture>& p) {
                             // A test name may not contain a dot, so the name ends before it:
                             // "bw1_13x5.bmp" becomes "bw1_13x5". Names must also be unique, so
                             // two files that differ only after the dot cannot share this table.
                             std::string name = p.param.file;
                             return name.substr(0, name.find('.'));
                         });

// A negative height means the first stored row is the top one. This fixture holds the rows of
// rgb24_7x3.bmp (bottom row first) with the height negated: it reads as that picture upside down.
TEST(BmpReader, NegativeHeightTakesTheFirstStoredRowAsTheTopRow) {
    BmpImage image;
    CaptureStreams streams;
    ASSERT_EQ(image_load_file(image, bmp_path("negative_height_7x3.bmp").c_str()), 0);
    // The header's sign decides only the order of the rows. The record keeps the plain height, so
    // callers can loop up to it without caring how the file was stored.
    EXPECT_EQ(image.height, 3);
    const test::PpmPicture upright = test::read_ppm("rgb24_7x3.ppm");
    for (int32_t row = 0; row < 3; ++row) {
        for (int32_t column = 0; column < 7; ++column) {
            PixelColor color{};
            ASSERT_EQ(image_get_pixel(image, row, column, color), 0);
            // Row 0 of this file is row 2 of the upright picture, and row 1 stays in the middle.
            // All four bytes are compared here, unlike in the test above, so a 24-bit pixel must
            // come back with a fourth byte of 0.
            EXPECT_EQ(color, upright.at(2 - row, column)) << row << "," << column;
        }
    }
}

// A top-down file and a bottom-up file of the same picture print, preview and store the same.
TEST(BmpReader, TopDownAndBottomUpFilesOfOnePictureGiveTheSameBytes) {
    // The copy in the temporary folder differs from the fixture only in how its rows are stored.
    // Each user of the reader is run on both files, so code that went round the reader's row order
    // would show up as a difference.
    CaptureStreams streams;
    test::TempFolder folder;
    for (const char* name : {"bw1_13x5.bmp", "pal4_7x3.bmp", "pal8_9x4.bmp", "rgb24_10x2.bmp",
                             "rgba32_5x3.bmp", "h130.bmp"}) {
        SCOPED_TRACE(name);
        const std::string upright = bmp_path(name);
        const std::string topDown = folder.write(
            std::string("top_down_") + name, test::top_down_copy(test::read_file_bytes(upright)));
        std::vector<uint8_t> expected;
        std::vector<uint8_t> printed;
        ASSERT_EQ(image_print_commands(upright.c_str(), false, 0, expected), 0);
        ASSERT_EQ(image_print_commands(topDown.c_str(), false, 0, printed), 0);
        EXPECT_EQ(printed, expected);
        std::string text;
        std::string expectedText;
        ASSERT_EQ(image_command_text(upright.c_str(), expectedText, true, 3), 0);
        ASSERT_EQ(image_command_text(topDown.c_str(), text, true, 3), 0);
        EXPECT_EQ(text, expectedText);
        const std::vector<std::string> uprightSource = {upright};
        const std::vector<std::string> topDownSource = {topDown};
        // The two resource files keep their names through the loop. Both get the same calls in the
        // same order, so whatever earlier passes left in them is equal on both sides and the
        // comparison still holds.
        ASSERT_EQ(append_images_and_write_back(folder.file("a.pic").c_str(), uprightSource,
                                               ResourceForm::Old),
                  0);
        ASSERT_EQ(append_images_and_write_back(folder.file("b.pic").c_str(), topDownSource,
                                               ResourceForm::Old),
                  0);
        EXPECT_EQ(test::read_file_bytes(folder.file("b.pic")),
                  test::read_file_bytes(folder.file("a.pic")));
    }
}

// Each row is filled up to a multiple of 4 bytes: 10 pixels of 3 bytes make 30, stored as 32, and
// two rows make 64. The info block is the bare 40-byte header, since 24-bit pictures have no
// colour table here.
TEST(BmpReader, RowsOfA24BitPicture10WideArePaddedTo32Bytes) {
    BmpImage image;
    CaptureStreams streams;
    ASSERT_EQ(image_load_file(image, bmp_path("rgb24_10x2.bmp").c_str()), 0);
    EXPECT_EQ(image.bits.size(), 64u);
    EXPECT_EQ(image.info.size(), 40u);
    EXPECT_EQ(image.fileHeader[0], 'B');
    EXPECT_EQ(image.fileHeader[1], 'M');
}

TEST(BmpReader, LoadTracesTheOffsetsAndTableSizeToTheErrorStream) {
    BmpImage image;
    CaptureStreams streams;
    ASSERT_EQ(image_load_file(image, bmp_path("bw1_13x5.bmp").c_str()), 0);
    // The offset 62 is 14 bytes of file header, 40 of info header and 8 of colour table. Five rows
    // of 4 bytes bring the size to 82. Both table sizes come to 8: two entries of 4 bytes, and 62
    // - 14 - 40. The pattern accepts any source line number, so edits to the reader do not break
    // it, but its anchors allow no further output.
    EXPECT_TRUE(std::regex_search(
        streams.error(), std::regex("^0:imageParser\\.cpp,[0-9]+,bfOffBits=62,bfSize=82\n"
                                    "0:imageParser\\.cpp,[0-9]+,sizeof\\(RGBQUAD\\)\\*\\(1<<pbmi->"
                                    "bmiHeader\\.biBitCount\\)=8,iInfoSize-pbmi->bmiHeader\\."
                                    "biSize=8\n$")))
        << streams.error();
    // Even a successful load writes its lines to the error stream. The trace stream must stay
    // empty.
    EXPECT_EQ(streams.trace(), "");
}

// A file with some bytes after its pixel rows, and the code that loading it must return.
struct Trailing {
    const char* file;
    int32_t result;
};

class TrailingBytes : public testing::TestWithParam<Trailing> {};

TEST_P(TrailingBytes, UpToThreeBytesAfterThePixelsAreAccepted) {
    BmpImage image;
    CaptureStreams streams;
    EXPECT_EQ(image_load_file(image, bmp_path(GetParam().file).c_str()), GetParam().result);
}

// Three extra bytes are the most that pass. The fourth turns the same kind of file into a size
// error, so the table holds both sides of the limit.
INSTANTIATE_TEST_SUITE_P(OneToFour, TrailingBytes,
                         testing::Values(Trailing{"trailing1.bmp", 0}, Trailing{"trailing2.bmp", 0},
                                         Trailing{"trailing3.bmp", 0},
                                         Trailing{"trailing4.bmp", kFileSizeError}));

// One broken file, the code it must return and the text it must leave. An empty trace means that
// nothing at all may be written, as for a file that cannot be opened.
struct Refusal {
    const char* file;
    int32_t result;
    const char* trace;  // the last line on the error stream, after "0:imageParser.cpp,<line>,"
};

class BrokenFile : public testing::TestWithParam<Refusal> {};

TEST_P(BrokenFile, IsRefusedWithItsCodeAndTraceAndLeavesTheRecordAsItWas) {
    const Refusal& r = GetParam();
    BmpImage image;
    CaptureStreams streams;
    // A good picture is loaded first, so that the record has contents which a failed load could
    // damage.
    ASSERT_EQ(image_load_file(image, bmp_path("pic8x8.bmp").c_str()), 0);
    // The error stream already holds the lines of the good load. Cutting off this length leaves
    // only what the broken file wrote.
    const std::string before = streams.error();

    EXPECT_EQ(image_load_file(image, bmp_path(r.file).c_str()), r.result);
    const std::string lines = streams.error().substr(before.size());
    if (r.trace[0] == '\0') {
        EXPECT_EQ(lines, "");
    } else {
        EXPECT_TRUE(std::regex_search(lines, std::regex("0:imageParser\\.cpp,[0-9]+,[^\n]*\n$")))
            << lines;
        // The pattern above checks only the form of the last line. This looks for the exact text,
        // and the newline after it makes sure that the text ends its line.
        EXPECT_NE(lines.find(std::string(r.trace) + "\n"), std::string::npos) << lines;
    }
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.height, 8);
    // Still the 8 x 8 picture: one byte per row, filled up to 4, times 8 rows. A reader that wrote
    // into the record before it had checked the whole file would fail here.
    EXPECT_EQ(image.bits.size(), 32u);
}

// The numbers in the traces show why each file fails. For trailing4.bmp, 122 - 118 leaves 4 bytes
// too many. A picture of 4 x 2 at 8 bits needs 8 bytes where only 4 are given. A width of
// 2147483647 is the largest 32-bit signed value, so rounding its row up to 4 bytes must not wrap
// round to something small that would pass.
INSTANTIATE_TEST_SUITE_P(
    OrderlyRefusals, BrokenFile,
    testing::Values(Refusal{"no_such_file.bmp", kCannotOpen, ""},
                    Refusal{"short_header.bmp", kFileHeaderShort, "cannot read"},
                    Refusal{"not_bitmap.bmp", kNotBitmap, "File is not a bitmap."},
                    Refusal{"info_cut.bmp", kInfoShort, "Cannot read file."},
                    Refusal{"rle8_7x3.bmp", kCompressed, "File is compressed."},
                    Refusal{"pixels_cut.bmp", kPixelsShort, "File read error."},
                    Refusal{"trailing4.bmp", kFileSizeError,
                            "File size error, currentPlace=118, fileSize=122."},
                    Refusal{"off_bits_small.bmp", kHeaderSizesDisagree,
                            "Header sizes disagree, biSize=40,iInfoSize=16."},
                    Refusal{"header_size_bad.bmp", kHeaderSizesDisagree,
                            "Header sizes disagree, biSize=20,iInfoSize=48."},
                    Refusal{"pixels_beyond_size.bmp", kBadPictureSize,
                            "Bad picture size, width=4,height=2,cBits=8,iBitsSize=4."},
                    Refusal{"width_zero.bmp", kBadPictureSize,
                            "Bad picture size, width=0,height=1,cBits=8,iBitsSize=4."},
                    Refusal{"height_zero.bmp", kBadPictureSize,
                            "Bad picture size, width=4,height=0,cBits=8,iBitsSize=0."},
                    Refusal{"width_absurd.bmp", kBadPictureSize,
                            "Bad picture size, width=2147483647,height=1,cBits=8,iBitsSize=4."},
                    Refusal{"bits_per_pixel_bad.bmp", kBadPictureSize,
                            "Bad picture size, width=4,height=1,cBits=0,iBitsSize=4."}),
    [](const testing::TestParamInfo<Refusal>& p) {
        std::string name = p.param.file;
        return name.substr(0, name.find('.'));
    });

// The header's file size is not where the file ends: a file that holds its pixel rows loads,
// with only the rows' bytes allocated.
TEST(BmpReader, HeaderFileSizeBeyondTheFileStillLoads) {
    BmpImage image;
    CaptureStreams streams;
    ASSERT_EQ(image_load_file(image, bmp_path("size_beyond_file.bmp").c_str()), 0);
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 1);
    // One row of four 8-bit pixels needs no filling, so 4 bytes are all that may be allocated,
    // whatever size the header gives.
    EXPECT_EQ(image.bits.size(), 4u);
    PixelColor color{};
    EXPECT_EQ(image_get_pixel(image, 0, 3, color), 0);

    // Sizes that promise 900 MB of rows in a file that ends after its header are refused as a
    // short file, before anything is allocated for them.
    // File header (bfSize 0xFFFFFFF0, bfOffBits 62), info header (30000 x 30000, 8 bits), then
    // two colour table entries.
    std::vector<uint8_t> bytes = {'B', 'M', 0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0,    0,
                                  62,  0,   0,    0,    40,   0,    0, 0, 0x30, 0x75,
                                  0,   0,   0x30, 0x75, 0,    0,    1, 0, 8,    0};
    // The list above ends with the bit count, at byte 30. Zeros complete the 14 + 40 bytes of the
    // two headers, which also sets the compression field to none, so the file is not refused as
    // compressed.
    bytes.resize(54, 0);
    // Two table entries of 4 bytes bring the file to byte 62, exactly where bfOffBits says the
    // pixels start. Not one pixel byte follows. 0x7530 is 30000, a multiple of 4, so the rows
    // would need 30000 * 30000 bytes.
    bytes.resize(62, 0xFF);
    const k40::test::TempFolder folder;
    const std::string huge = folder.write("huge.bmp", bytes);
    EXPECT_EQ(image_load_file(image, huge.c_str()), kPixelsShort);
    EXPECT_NE(streams.error().find("File read error."), std::string::npos) << streams.error();
}

// The depth is refused when a pixel is read and not when the file is loaded, so a caller cannot
// take a successful load as proof that the colours can be read.
TEST(BmpReader, SixteenBitPictureLoadsButEveryPixelIsRefused) {
    BmpImage image;
    CaptureStreams streams;
    ASSERT_EQ(image_load_file(image, bmp_path("rgb16_3x2.bmp").c_str()), 0);
    EXPECT_EQ(image.cBits, 16);
    PixelColor color{};
    for (int32_t row = 0; row < 2; ++row) {
        for (int32_t column = 0; column < 3; ++column) {
            EXPECT_EQ(image_get_pixel(image, row, column, color), kBitsNotReadable);
        }
    }
    // Unlike the load errors, this message goes to the trace stream. The pattern is anchored only
    // at the start, so it checks the first of the lines that the six calls leave.
    EXPECT_TRUE(std::regex_search(streams.trace(),
                                  std::regex("^0:imageParser\\.cpp,[0-9]+,imageGetPixel error, "
                                             "pImage->cBits=16\n")))
        << streams.trace();
}

// The table has two entries, so only the indexes 0 and 1 have a colour. Loading does not look for
// larger ones, and they surface when that pixel is read.
TEST(BmpReader, ColourIndexBeyondTheTableFailsThatPixelOnly) {
    BmpImage image;
    CaptureStreams streams;
    ASSERT_EQ(image_load_file(image, bmp_path("index_beyond_table.bmp").c_str()), 0);
    ASSERT_EQ(image.colorCount, 2);
    PixelColor color{};
    EXPECT_EQ(image_get_pixel(image, 0, 0, color), 0);
    EXPECT_EQ(color, (PixelColor{0, 0, 0, 0}));
    EXPECT_EQ(image_get_pixel(image, 0, 1, color), 0);
    EXPECT_EQ(color, (PixelColor{255, 255, 255, 0}));
    EXPECT_EQ(image_get_pixel(image, 0, 2, color), kIndexBeyondTable);
}

TEST(BmpReader, PixelOutsideThePictureChecksTheColumnFirst) {
    BmpImage image;
    CaptureStreams streams;
    ASSERT_EQ(image_load_file(image, bmp_path("pic16x2.bmp").c_str()), 0);
    PixelColor color{};
    EXPECT_EQ(image_get_pixel(image, 0, -1, color), kColumnOutside);
    EXPECT_EQ(image_get_pixel(image, 0, 16, color), kColumnOutside);
    // Row 2 and column 16 are both outside this 16 x 2 picture, and the column's code comes back.
    // This call is what fixes the order of the two checks, as the others break only one limit
    // each.
    EXPECT_EQ(image_get_pixel(image, 2, 16, color), kColumnOutside);
    EXPECT_EQ(image_get_pixel(image, -1, 0, color), kRowOutside);
    EXPECT_EQ(image_get_pixel(image, 2, 15, color), kRowOutside);
    EXPECT_EQ(image_get_pixel(image, 1, 15, color), 0);
}

TEST(BmpReader, FreeReleasesTheBlocksAndIsHarmlessTwice) {
    BmpImage image;
    CaptureStreams streams;
    ASSERT_EQ(image_load_file(image, bmp_path("pic8x8.bmp").c_str()), 0);
    image_free(image);
    EXPECT_TRUE(image.bits.empty());
    EXPECT_TRUE(image.info.empty());
    image_free(image);
    PixelColor color{};
    // A freed record is refused with the same code as a depth that cannot be read, before the
    // position matters. Reading after a free is thus an error code and not an access to released
    // memory.
    EXPECT_EQ(image_get_pixel(image, 0, 0, color), kBitsNotReadable);
}

// A colour and whether it prints as a dot. The fields follow the byte order of PixelColor, with
// blue first, so Grey{0, 0, 255} is red.
struct Grey {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    bool black;
};

class BlackDot : public testing::TestWithParam<Grey> {};

TEST_P(BlackDot, GreyLevelAtMost127IsBlack) {
    const Grey& g = GetParam();
    EXPECT_EQ(is_black_dot(PixelColor{g.blue, g.green, g.red, 0}), g.black)
        << int(g.red) << "," << int(g.green) << "," << int(g.blue);
}

// Green alone gives 154 and stays white, while red and blue stay black even together. Magenta's
// 100 is one more than 73 + 26, because the single greys are given without their fractions. The
// row of 128 depends on the order of the additions: summing the parts in another order may give
// exactly 128 and turn that dot white.
INSTANTIATE_TEST_SUITE_P(
    Threshold, BlackDot,
    testing::Values(Grey{0, 0, 0, true}, Grey{127, 127, 127, true},
                    // (red + green) + blue of 128 lands just below 128 in double precision.
                    Grey{128, 128, 128, true}, Grey{129, 129, 129, false},
                    Grey{255, 255, 255, false}, Grey{0, 0, 255, true},  // red: grey 73
                    Grey{0, 255, 0, false},                             // green: grey 154
                    Grey{255, 0, 0, true},                              // blue: grey 26
                    Grey{255, 0, 255, true},                            // magenta: grey 100
                    Grey{0, 255, 255, false}));                         // yellow: grey 228

}  // namespace
}  // namespace k40::imaging
