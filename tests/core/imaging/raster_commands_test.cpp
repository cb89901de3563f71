// Raster commands from pictures: the command bytes and their text against golden files made by
// an independent implementation, and printing over a pseudo-terminal to the simulated printer,
// whose paper must render back as the picture's black-and-white form.
#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>
#include <vector>

#include "capture_streams.h"
#include "imaging/paper_render.h"
#include "imaging/raster_commands.h"
#include "pictures.h"
#include "protocol/transactions.h"
#include "replies.h"
#include "sim_fixture.h"
#include "temp_folder.h"
#include "vec_file.h"

namespace k40::imaging {
namespace {

using test::bmp_path;
using test::CaptureStreams;
using test::from_hex;
using test::RecordingSink;
using test::to_hex;

// The commands of one golden set, in order.
std::vector<std::vector<uint8_t>> golden_commands(const test::VecSet& set) {
    std::vector<std::vector<uint8_t>> commands;
    for (int i = 0; i < std::stoi(set.text("Count")); ++i) {
        commands.push_back(set.hex("Command" + std::to_string(i)));
    }
    return commands;
}

// The file is read on the first call and kept for the whole run, so the returned reference stays
// valid. An unknown name throws, which fails the test instead of comparing against an empty set.
const test::VecSet& golden_set(const std::string& name) {
    static const std::vector<test::VecSet> sets =
        test::read_vec_file("imaging/raster_commands.vec");
    for (const auto& set : sets) {
        if (set.name == name) {
            return set;
        }
    }
    throw std::runtime_error("no golden set " + name);
}

std::string read_text(const std::string& name) {
    const std::vector<uint8_t> bytes = test::read_file_bytes(test::data_path(name));
    return std::string(bytes.begin(), bytes.end());
}

TEST(RasterCommands, EveryGoldenPictureGivesItsCommands) {
    CaptureStreams streams;
    for (const auto& set : test::read_vec_file("imaging/raster_commands.vec")) {
        SCOPED_TRACE(set.name);
        BmpImage image;
        ASSERT_EQ(image_load_file(image, bmp_path(set.text("File")).c_str()), 0);
        const bool doubleSize = set.text("Double") == "1";
        const int32_t margin = std::stoi(set.text("Margin"));
        const auto expected = golden_commands(set);
        for (size_t i = 0; i < expected.size(); ++i) {
            std::vector<uint8_t> command;
            // Each command starts where the one before it ended. With 64 rows per command, the 130
            // rows of h130 start at 0, 64 and 128, and the last command holds only 2.
            const int32_t first = static_cast<int32_t>(i) * kRowsPerCommand;
            EXPECT_EQ(image_raster_command(image, doubleSize, margin, first, command),
                      static_cast<int32_t>(expected[i].size()));
            EXPECT_EQ(to_hex(command), to_hex(expected[i]));
        }
    }
}

TEST(RasterCommands, RowToDotsCutsAtTheLineAndWritesOnlyItsBytes) {
    CaptureStreams streams;
    BmpImage image;
    ASSERT_EQ(image_load_file(image, bmp_path("w400x2.bmp").c_str()), 0);
    // Filled with EE and two bytes longer than the 48 of a full line, so that a write past the end
    // shows in out[48].
    std::vector<uint8_t> out(50, 0xEE);
    EXPECT_EQ(image_row_to_dots(kMaxDotsNormal, out, image, 0, 0), 48);
    EXPECT_EQ(out[23], 0xFF);  // dots 184 to 191
    EXPECT_EQ(out[47], 0x0F);  // dots 380 to 383; 384 to 399 are cut off
    EXPECT_EQ(out[48], 0xEE);
    EXPECT_EQ(image_row_to_dots(kMaxDotsDouble, out, image, 1, 0), 24);
    // One byte short of the 24 that 192 dots need. The call must refuse it rather than write a
    // part of the row.
    std::vector<uint8_t> small(23);
    EXPECT_EQ(image_row_to_dots(kMaxDotsDouble, small, image, 1, 0), kDotBufferTooSmall);
}

// A margin and the result expected from the command text. These bounds belong to the text only:
// printing also takes margins such as -4 and 384, which the tests further down use.
struct MarginCase {
    int32_t margin;
    bool doubleSize;
    int32_t result;
};

class MarginOfTheText : public testing::TestWithParam<MarginCase> {};

TEST_P(MarginOfTheText, OutsideTheLineGivesTheSingleLeftMarginLine) {
    const MarginCase& c = GetParam();
    // Old content must be replaced, not appended to: the error line has to match the whole text,
    // and a good text has to begin with "part ---" at position 0.
    std::string text = "old text";
    EXPECT_EQ(image_command_text(bmp_path("pic16x2.bmp").c_str(), text, c.doubleSize, c.margin),
              c.result);
    const std::regex invalid("0:imageK40\\.cpp,[0-9]+,LeftMargin not valid\n");
    if (c.result == kMarginNotValid) {
        EXPECT_TRUE(std::regex_match(text, invalid)) << text;
    } else {
        EXPECT_EQ(text.rfind("part ---", 0), 0u) << text;
    }
}

// The last margin that leaves a dot on the line is 383 of 384 in normal size and 191 of 192 in
// double size; the next one up is refused, and so is anything below 0.
INSTANTIATE_TEST_SUITE_P(
    Bounds, MarginOfTheText,
    testing::Values(MarginCase{383, false, 0}, MarginCase{384, false, kMarginNotValid},
                    MarginCase{191, true, 0}, MarginCase{192, true, kMarginNotValid},
                    MarginCase{-1, false, kMarginNotValid}, MarginCase{0, true, 0}));

TEST(CommandText, MatchesTheGoldenText) {
    CaptureStreams streams;
    for (const char* name : {"pic16x2", "h130"}) {
        SCOPED_TRACE(name);
        std::string text;
        ASSERT_EQ(image_command_text(bmp_path(std::string(name) + ".bmp").c_str(), text, false, 0),
                  0);
        EXPECT_EQ(text, read_text(std::string("imaging/") + name + "_commands.txt"));
    }
}

// The reason goes into the text itself, where the caller shows the commands otherwise. regex_match
// demands that it is the only line there.
TEST(CommandText, PictureThatCannotLoadGivesTheLoaderLine) {
    CaptureStreams streams;
    std::string text;
    EXPECT_EQ(image_command_text("no/such.bmp", text, false, 0), kImageNotLoaded);
    EXPECT_TRUE(
        std::regex_match(text, std::regex("0:imageK40\\.cpp,[0-9]+,after imageLoadFile, nRtn=-10,"
                                          "szFileName=<no/such\\.bmp>\n")))
        << text;
}

// Unlike a failed load, this failure leaves the text empty: the user gets a message through the
// sink, and the trace says which row and index could not be read.
TEST(CommandText, UnreadablePixelStopsWithTheMessage) {
    CaptureStreams streams;
    RecordingSink sink;
    std::string text;
    EXPECT_EQ(image_command_text(bmp_path("rgb16_3x2.bmp").c_str(), text, false, 0),
              kBitsNotReadable);
    EXPECT_EQ(sink.messages, std::vector<std::string>{"imageGetPixel error"});
    EXPECT_TRUE(std::regex_search(
        streams.trace(),
        std::regex("0:imageK40\\.cpp,[0-9]+,imageGetPixel error, nRtn=-9,row=0,index=0\n")))
        << streams.trace();
    EXPECT_EQ(text, "");
}

// The page's preview made row by row is the paper that Print's commands render to, for every
// setting; and the text made line by line is image_command_text's.
TEST(PictureCommands, RowsOnDemandAreThePrintedPaperAndTheText) {
    CaptureStreams streams;
    for (const char* name : {"pic16x2.bmp", "h130.bmp", "w400x2.bmp", "pal4_7x3.bmp"}) {
        for (const bool doubleSize : {false, true}) {
            // The margins cover the plain case, a shift within a byte (7), columns lost on the
            // left (-5), a 16-dot picture pushed off the line completely (-16), and places near
            // and past the ends of the double and the normal line (190, 383, 400).
            for (const int32_t margin : {0, 7, -5, -16, 190, 383, 400}) {
                SCOPED_TRACE(std::string(name) + " double " + std::to_string(doubleSize) +
                             " margin " + std::to_string(margin));
                const std::string path = bmp_path(name);
                PictureCommands picture;
                // One build holds two results, since text and paper accept different margins:
                // build returns the one for the text, and paperResult gives the one for printing.
                // Refused settings are compared as well, and must agree in result and height.
                const int32_t textResult = picture.build(path.c_str(), doubleSize, margin);
                std::string text;
                EXPECT_EQ(image_command_text(path.c_str(), text, doubleSize, margin), textResult);
                std::vector<uint8_t> commands;
                EXPECT_EQ(image_print_commands(path.c_str(), doubleSize, margin, commands),
                          picture.paperResult());
                const PaperPicture paper = render_paper(commands);
                // Checked before the rows are read, because the loop below asks for exactly this
                // many.
                ASSERT_EQ(picture.paperHeight(), paper.height);
                std::vector<uint8_t> rows;
                // One byte for each dot, as in PaperPicture::dots, so the rows joined together can
                // be compared with it directly. The array is used again for each row, so paperRow
                // must set the whole line; a dot it left alone would carry over from the row above
                // and fail the comparison.
                std::array<uint8_t, kPaperLineDots> line{};
                for (int32_t y = 0; y < picture.paperHeight(); ++y) {
                    picture.paperRow(y, line);
                    rows.insert(rows.end(), line.begin(), line.end());
                }
                EXPECT_EQ(rows, paper.dots);
            }
        }
    }
}

TEST(PictureCommands, ProgressCanStopTheReading) {
    CaptureStreams streams;
    PictureCommands picture;
    int calls = 0;
    // The callback counts first and compares then: the first call makes calls 1, and 1 < 1 is
    // false, so the reading is told to stop at once. A count of 1 afterwards shows that the
    // callback is not asked again, and the zeros below that no half-read picture is kept.
    EXPECT_EQ(picture.build(bmp_path("big380x1376.bmp").c_str(), false, 0,
                            [&calls](int32_t) { return ++calls < 1; }),
              kLoadStopped);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(picture.lineCount(), 0);
    EXPECT_EQ(picture.paperHeight(), 0);
}

// Printing against the simulated printer.
class PrintImage : public test::SimFixture {
  protected:
    // Builds the frame that the tool should put on the wire for one command, using the protocol's
    // own build_frame. The sequence is the character '0', '1' and so on, not the number.
    std::string frame_hex(const std::vector<uint8_t>& payload, char sequence) {
        std::vector<uint8_t> frame(protocol::kFrameBufferSize);
        // build_frame returns the length it used; cutting the buffer to it keeps unused bytes out
        // of the hex text.
        frame.resize(protocol::build_frame(frame.data(), protocol::command::kData,
                                           static_cast<uint8_t>(sequence), payload.data(),
                                           static_cast<uint32_t>(payload.size())));
        return to_hex(frame);
    }

    // Answers with a NAK at once, so that the tool sees no receipt or no ACK without waiting.
    static sim::Reply refuse(sim::PrinterSim&, sim::PrinterState&, const sim::Request&) {
        return {{{0xC0, 0x15, 0xC1}, 0, false}};
    }

    CaptureStreams streams_;
    RecordingSink sink_;
};

TEST_F(PrintImage, Picture130RowsHighIsThreeDataTransactionsBetweenOneEnqAndOneEot) {
    // Byte 4 of a command is its row count, and 130 rows split into 64 + 64 + 2. The sequence
    // character counts up from '0' within the one ENQ and EOT pair.
    ASSERT_EQ(print_image_file(bmp_path("h130.bmp").c_str(), false, 0), 0);
    const auto commands = golden_commands(golden_set("h130"));
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0][4], 64);
    EXPECT_EQ(commands[1][4], 64);
    EXPECT_EQ(commands[2][4], 2);
    EXPECT_EQ(wire(), "C0 05 C1 " + frame_hex(commands[0], '0') + " " +
                          frame_hex(commands[1], '1') + " " + frame_hex(commands[2], '2') +
                          " C0 04 C1");
    // The paper receives the bare commands one after another, without the frame bytes around them.
    std::vector<uint8_t> paper;
    for (const auto& command : commands) {
        paper.insert(paper.end(), command.begin(), command.end());
    }
    EXPECT_EQ(to_hex(sim().paper()), to_hex(paper));
    EXPECT_TRUE(sink_.messages.empty());
}

// The rendered paper must show the picture's black-and-white form at the left of the line.
void expect_paper_shows(const PaperPicture& paper, const std::string& file) {
    BmpImage image;
    ASSERT_EQ(image_load_file(image, bmp_path(file).c_str()), 0);
    // An ASSERT leaves only this helper, not the test that called it, so the caller goes on with
    // its next picture. The height must agree before the loops use it to read picture rows.
    ASSERT_EQ(paper.height, image.height);
    int32_t blackDots = 0;
    for (int32_t y = 0; y < paper.height; ++y) {
        for (int32_t x = 0; x < paper.width; ++x) {
            // Dots to the right of a narrow picture are expected white. The loop runs over the
            // width of the paper, so the columns of w400x2 from 384 on are never asked for: they
            // are cut off in printing.
            PixelColor color = kWhite;
            if (x < image.width) {
                ASSERT_EQ(image_get_pixel(image, y, x, color), 0);
            }
            EXPECT_EQ(paper.black(x, y), is_black_dot(color)) << file << " x " << x << " y " << y;
            blackDots += paper.black(x, y) ? 1 : 0;
        }
    }
    // Without a black dot in the picture, a printer that draws nothing would pass the comparison
    // above.
    EXPECT_GT(blackDots, 0);
}

TEST_F(PrintImage, PrintedPicturesRenderBackAsTheirBlackAndWhiteForm) {
    for (const char* file : {"h130.bmp", "bw1_13x5.bmp", "rgb24_7x3.bmp", "pal8_9x4.bmp",
                             "core4_7x3.bmp", "w400x2.bmp"}) {
        SCOPED_TRACE(file);
        // The simulated paper keeps growing from one print to the next. It is emptied here so that
        // render_paper sees only the current picture.
        sim().withState([](sim::PrinterState& state) { state.paper.clear(); });
        ASSERT_EQ(print_image_file(bmp_path(file).c_str(), false, 0), 0);
        expect_paper_shows(render_paper(sim().paper()), file);
    }
}

// At 384 the whole picture lies past the right end, yet its height is kept: the printer gets 5
// bytes of command head and 3 full rows of 48 zero bytes, 149 in all. The command text refuses
// this same margin.
TEST_F(PrintImage, MarginAtTheLineEndPrintsBlankRows) {
    ASSERT_EQ(print_image_file(bmp_path("black20x3.bmp").c_str(), false, 384), 0);
    const PaperPicture paper = render_paper(sim().paper());
    EXPECT_EQ(paper.height, 3);
    EXPECT_EQ(std::count(paper.dots.begin(), paper.dots.end(), 1), 0);
    EXPECT_EQ(sim().paper().size(), 5u + 3 * 48);
}

// Moves the 16-dot picture four dots to the left, so that its first four columns fall off the line
// and twelve remain.
TEST_F(PrintImage, NegativeMarginDropsTheFirstColumns) {
    ASSERT_EQ(print_image_file(bmp_path("pic16x2.bmp").c_str(), false, -4), 0);
    EXPECT_EQ(to_hex(sim().paper()), to_hex(golden_set("pic16x2 margin -4").hex("Command0")));
}

TEST_F(PrintImage, PictureThatCannotLoadSendsNothing) {
    EXPECT_EQ(print_image_file("no/such.bmp", false, 0), kImageNotLoaded);
    EXPECT_EQ(sink_.messages, std::vector<std::string>{"Cannot load image"});
    EXPECT_TRUE(std::regex_search(
        streams_.trace(),
        std::regex("0:imageK40\\.cpp,[0-9]+,Cannot load image,after imageLoadFile, nRtn=-10,"
                   "szFileName=<no/such\\.bmp>\n")));
    // Even the ENQ is missing, which shows that the file is loaded before the printer is spoken
    // to.
    EXPECT_EQ(wire(), "");
}

// The preview's commands are exactly what printing puts on the paper.
TEST_F(PrintImage, PrintCommandsAreWhatThePaperGets) {
    struct Case {
        const char* file;
        bool doubleSize;
        int32_t margin;
    };
    for (const Case& c : {Case{"h130.bmp", false, 0}, Case{"pic16x2.bmp", false, -4},
                          Case{"bw1_13x5.bmp", true, 20}, Case{"black20x3.bmp", false, 384}}) {
        SCOPED_TRACE(c.file);
        sim().withState([](sim::PrinterState& state) { state.paper.clear(); });
        // The stray byte shows that the output is replaced, not added to. Further down it must
        // vanish as well when the picture cannot be loaded.
        std::vector<uint8_t> bytes = {0xEE};
        ASSERT_EQ(image_print_commands(bmp_path(c.file).c_str(), c.doubleSize, c.margin, bytes), 0);
        ASSERT_EQ(print_image_file(bmp_path(c.file).c_str(), c.doubleSize, c.margin), 0);
        EXPECT_EQ(to_hex(bytes), to_hex(sim().paper()));
    }
    std::vector<uint8_t> bytes = {0xEE};
    EXPECT_EQ(image_print_commands("no/such.bmp", false, 0, bytes), kImageNotLoaded);
    EXPECT_TRUE(bytes.empty());
    // The picture is 16 dots wide, so -16 leaves no column of it on the line.
    EXPECT_EQ(image_print_commands(bmp_path("pic16x2.bmp").c_str(), false, -16, bytes),
              kMarginNotValid);
    // Making the commands for the preview reports failures by its result alone; print_image_file
    // shows a message for the same two failures.
    EXPECT_TRUE(sink_.messages.empty());
}

struct RefusedMargin {
    int32_t margin;
    bool doubleSize;
};

class PrintRefusesMargin : public PrintImage, public testing::WithParamInterface<RefusedMargin> {};

TEST_P(PrintRefusesMargin, BeforeAnythingIsSent) {
    EXPECT_EQ(
        print_image_file(bmp_path("pic16x2.bmp").c_str(), GetParam().doubleSize, GetParam().margin),
        kMarginNotValid);
    EXPECT_EQ(sink_.messages, std::vector<std::string>{"LeftMargin not valid"});
    EXPECT_EQ(wire(), "");
}

// With a width of 16, the margins -16 and -100 leave nothing of the picture, and INT32_MIN is the
// far end of that side. On the other side margin plus width must not overflow: INT32_MAX - 15 is
// the smallest margin whose sum with 16 no longer fits in an int32_t, so the range has to be
// checked without forming that sum carelessly.
INSTANTIATE_TEST_SUITE_P(SwallowedOrOverflowing, PrintRefusesMargin,
                         testing::Values(RefusedMargin{-16, false}, RefusedMargin{-100, true},
                                         RefusedMargin{INT32_MIN, false},
                                         RefusedMargin{INT32_MAX, false},
                                         RefusedMargin{INT32_MAX - 15, true}));

TEST_F(PrintImage, UnreadablePixelSendsNothing) {
    EXPECT_EQ(print_image_file(bmp_path("rgb16_3x2.bmp").c_str(), false, 0), kBitsNotReadable);
    EXPECT_EQ(sink_.messages, std::vector<std::string>{"imageGetPixel error"});
    // The picture is read completely before the ENQ goes out, so a bad pixel cannot leave a
    // half-printed picture on the paper.
    EXPECT_EQ(wire(), "");
}

// The result is the same as for a picture that cannot be loaded. What differs is the message: a
// failed load shows "Cannot load image", a refused ENQ shows nothing, so callers cannot tell the
// two apart by the result alone.
TEST_F(PrintImage, RefusedEnqSendsNoMoreAndShowsNothing) {
    sim().setShortHandler(protocol::code::kEnq, refuse);
    EXPECT_EQ(print_image_file(bmp_path("pic16x2.bmp").c_str(), false, 0), kImageNotLoaded);
    EXPECT_EQ(wire(), "C0 05 C1");
    EXPECT_TRUE(sink_.messages.empty());
}

// The picture with three commands is used so that the wire can show that the second and third are
// held back after the first is refused. No EOT follows either, unlike a stop asked for by the
// caller.
TEST_F(PrintImage, UnacknowledgedCommandStopsWithoutEot) {
    sim().setFrameHandler(protocol::command::kData, refuse);
    EXPECT_EQ(print_image_file(bmp_path("h130.bmp").c_str(), false, 0), kCommandNotAcknowledged);
    EXPECT_EQ(sink_.messages, std::vector<std::string>{"Cannot print text"});
    EXPECT_TRUE(std::regex_search(
        streams_.trace(),
        std::regex("0:imageK40\\.cpp,[0-9]+,Cannot print text,after k40_print_text, nRtn=-9\n")));
    const auto commands = golden_commands(golden_set("h130"));
    EXPECT_EQ(wire(), "C0 05 C1 " + frame_hex(commands[0], '0'));
}

// Stopped between two commands, the print ends with EOT, so that the printer is ready again.
TEST_F(PrintImage, StopBetweenCommandsEndsThePrintWithEot) {
    PictureCommands picture;
    ASSERT_EQ(picture.build(bmp_path("h130.bmp").c_str(), false, 0), 0);
    ASSERT_EQ(picture.commandCount(), 3u);
    std::vector<uint32_t> told;
    // The callback is asked before each command with the number already sent. At 0 it answers true
    // and the first command goes out; at 1 it answers false, so two commands stay unsent while the
    // EOT still follows.
    const int32_t result = send_picture(picture, [&told](uint32_t sent, uint32_t total) {
        EXPECT_EQ(total, 3u);
        told.push_back(sent);
        return sent < 1;
    });
    EXPECT_EQ(result, kPrintStopped);
    EXPECT_EQ(told, (std::vector<uint32_t>{0, 1}));
    const auto commands = golden_commands(golden_set("h130"));
    EXPECT_EQ(wire(), "C0 05 C1 " + frame_hex(commands[0], '0') + " C0 04 C1");
    EXPECT_TRUE(sink_.messages.empty());
}

TEST(PrintWait, LineTimeFirstThenThePaceSoFar) {
    // 11520 bytes at 115200 baud: 1 s on the line.
    EXPECT_EQ(picture_print_wait_text(0, 10, 11520, 0, 115200),
              "Printing command 1 of 10: about 1 s left.");
    // 3 of 10 parts in 1.5 s: 7 more take about 3.5 s.
    EXPECT_EQ(picture_print_wait_text(3, 10, 11520, 1500, 115200),
              "Printing command 4 of 10: about 4 s left.");
    // 100 of 2700 parts in 50 s: some 1300 s, in minutes.
    EXPECT_EQ(picture_print_wait_text(100, 2700, 8000000, 50000, 115200),
              "Printing command 101 of 2700: about 22 min left.");
    // The length is given in millimetres and shown in metres with one decimal: 12345 becomes 12.3.
    EXPECT_EQ(long_print_question(12345), "The picture prints 12.3 m of paper. Print it?");
}

// By the time the EOT is refused, all commands have been acknowledged, and the paper holds the
// complete picture: 5 bytes of head and two rows of two bytes. The failure is therefore visible
// only in the result.
TEST_F(PrintImage, RefusedEotIsReportedWithoutMessage) {
    sim().setShortHandler(protocol::code::kEot, refuse);
    EXPECT_EQ(print_image_file(bmp_path("pic16x2.bmp").c_str(), false, 0), kEotRefused);
    EXPECT_TRUE(sink_.messages.empty());
    EXPECT_EQ(to_hex(sim().paper()), "1B 58 31 02 02 FF 00 AA AA");
}

}  // namespace
}  // namespace k40::imaging
