// The printer's own record: its lines, and its print on the simulated printer, the QR code read
// back from the paper by an independent decoder (zbar).
#include <gtest/gtest.h>
#include <zbar.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imaging/paper_render.h"
#include "printer_record.h"
#include "protocol/frame_codec.h"
#include "sim_fixture.h"
#include "wait_for.h"

namespace k40::jobs {
namespace {

PrinterRecordInfo full_info() {
    PrinterRecordInfo info;
    info.serial = "SN-000123";
    info.station = "line-2";
    info.operatorName = "anna";
    info.time = "2026-12-18 09:41";
    info.firmware = {
        {"k40-1.1.28.app", "3f2a9c01d4e5b6a7c8d9e0f1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5"},
        {"font.fon", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
    };
    info.ksn = "FFFF9876543210E00001";
    info.ipekKcv = "1A2B3C";
    info.result = "passed";
    return info;
}

TEST(PrinterRecordText, FullAndMinimalRecords) {
    PrinterRecordInfo minimal;
    minimal.serial = "SN-1";
    minimal.time = "2026-12-18 09:41";
    minimal.result = "failed";
    const struct {
        const char* name;
        PrinterRecordInfo info;
        std::string text;
    } cases[] = {
        {"full", full_info(),
         "K40 printer record\n"
         "Serial: SN-000123\n"
         "Station: line-2\n"
         "Operator: anna\n"
         "Time: 2026-12-18 09:41\n"
         "Firmware (SHA-256):\n"
         " k40-1.1.28.app\n"
         "  3f2a9c01d4e5b6a7\n"
         " font.fon\n"
         "  0123456789abcdef\n"
         "KSN:\n"
         " FFFF9876543210E00001\n"
         "IPEK check value: 1A2B3C\n"
         "Result: passed\n"},
        {"minimal", minimal,
         "K40 printer record\n"
         "Serial: SN-1\n"
         "Station: unknown\n"
         "Operator: unknown\n"
         "Time: 2026-12-18 09:41\n"
         "Firmware: none\n"
         "Key: none injected\n"
         "Result: failed\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printer_record_text(c.info), c.text) << c.name;
    }
}

// A field can never carry a printer command, and a line longer than the paper is broken where
// the printer's line ends, not wherever the printer would.
TEST(PrinterRecordText, ControlCharactersAndLongLines) {
    PrinterRecordInfo info = full_info();
    info.operatorName = "an\x1B@na";
    info.serial = "SN-2026-000000000123-ÄÖÜ-7";
    const std::string text = printer_record_text(info);
    EXPECT_NE(text.find("Operator: an?@na\n"), std::string::npos);
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
    const std::string printed = printer_record_print_text(info);
    EXPECT_EQ(printed.substr(0, printed.find("Station")),
              "K40 printer record\r\n"
              "Serial: SN-2026-00000000\r\n"
              "  0123-ÄÖÜ-7\r\n");
}

// The paper's dots as an 8-bit grey picture (0 black), read by zbar. @return the QR codes' texts.
std::vector<std::string> read_qr_codes(const imaging::PaperPicture& paper) {
    std::vector<uint8_t> grey(paper.dots.size());
    for (size_t i = 0; i < grey.size(); ++i) {
        grey[i] = paper.dots[i] != 0 ? 0 : 255;
    }
    const std::unique_ptr<zbar::zbar_image_scanner_t, void (*)(zbar::zbar_image_scanner_t*)>
        scanner(zbar::zbar_image_scanner_create(), zbar::zbar_image_scanner_destroy);
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    const std::unique_ptr<zbar::zbar_image_t, void (*)(zbar::zbar_image_t*)> image(
        zbar::zbar_image_create(), zbar::zbar_image_destroy);
    constexpr unsigned long kY800 = 0x30303859;  // "Y800", 8-bit grey: 'Y' in the lowest byte
    zbar::zbar_image_set_format(image.get(), kY800);
    zbar::zbar_image_set_size(image.get(), static_cast<unsigned>(paper.width),
                              static_cast<unsigned>(paper.height));
    zbar::zbar_image_set_data(image.get(), grey.data(), grey.size(), nullptr);
    std::vector<std::string> texts;
    if (zbar::zbar_scan_image(scanner.get(), image.get()) > 0) {
        for (const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(image.get()); symbol;
             symbol = zbar::zbar_symbol_next(symbol)) {
            texts.emplace_back(zbar::zbar_symbol_get_data(symbol),
                               zbar::zbar_symbol_get_data_length(symbol));
        }
    }
    return texts;
}

std::string text_of(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// The raster commands' frames ('D' requests whose payload is ESC "X").
size_t raster_requests(const std::vector<sim::Request>& requests) {
    size_t count = 0;
    for (const sim::Request& request : requests) {
        count += request.isFrame && request.payload.size() > 2 && request.payload[0] == 0x1B &&
                 request.payload[1] == 'X';
    }
    return count;
}

using PrintedRecord = test::SimFixture;

TEST_F(PrintedRecord, TextThenAQrCodeThatReadsBackAsTheRecord) {
    const PrinterRecordInfo info = full_info();
    std::atomic<bool> stop{false};
    std::string message;
    ASSERT_EQ(print_printer_record(info, stop, message), 0) << message;
    EXPECT_EQ(message, "");

    const std::vector<uint8_t> paper = sim().paper();
    const std::string start = "\x1B@\x1BK1" + printer_record_print_text(info);
    ASSERT_GT(paper.size(), start.size() + 3);
    EXPECT_EQ(text_of(paper, 0, start.size()), start);
    EXPECT_EQ(text_of(paper, paper.size() - 3, 3),
              "\x1B"
              "d\x04");  // the feed to tear off

    // Every raster row spans the whole line; the code sits in its middle, square.
    const imaging::PaperPicture picture = imaging::render_paper(paper);
    ASSERT_GT(picture.height, 0);
    int32_t left = picture.width;
    int32_t right = -1;
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            if (picture.black(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    EXPECT_LE(std::abs(left - (picture.width - 1 - right)), 1);
    EXPECT_GE(right - left + 1, picture.height / 2);
    EXPECT_EQ(read_qr_codes(picture), std::vector<std::string>{printer_record_text(info)});
}

TEST_F(PrintedRecord, QrCodeTooLargeForThePaperIsRefusedBeforeAnythingIsSent) {
    PrinterRecordInfo info = full_info();
    for (int i = 0; i < 40; ++i) {
        info.firmware.push_back(
            {"firmware-part-" + std::to_string(i) + ".app", "00112233445566778899aabbccddeeff"});
    }
    std::atomic<bool> stop{false};
    std::string message;
    EXPECT_EQ(print_printer_record(info, stop, message), kRecordTooLarge);
    EXPECT_NE(message.find("The record's QR code does not fit the paper: "), std::string::npos)
        << message;
    EXPECT_NE(message.find(" the line has 384. Shorten the record."), std::string::npos) << message;
    EXPECT_EQ(wire(), "");
}

TEST_F(PrintedRecord, LostLineInTheQrCodeEndsWithItsReason) {
    sim().hangUpAt(5);  // ENQ, the text, EOT, ENQ: the QR code's first command
    std::atomic<bool> stop{false};
    std::string message;
    EXPECT_EQ(print_printer_record(full_info(), stop, message), kRecordNotPrinted);
    EXPECT_EQ(message.substr(0, message.find('\n')),
              "The record's QR code was not printed: Cannot print text");
    EXPECT_NE(message.find("\nThe printer's line was lost: "), std::string::npos) << message;
    EXPECT_EQ(imaging::render_paper(sim().paper()).height, 0);  // the text only
}

// A stop asked while the QR code prints ends it between two commands with EOT, so that the
// printer is ready for the next print.
TEST_F(PrintedRecord, StopBetweenCommandsEndsThePrintCleanly) {
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        test::wait_for([&] { return raster_requests(sim().requests()) >= 1; },
                       std::chrono::seconds(30));
        stop = true;
    });
    std::string message;
    const int result = print_printer_record(full_info(), stop, message);
    stopper.join();
    EXPECT_EQ(result, kRecordStopped);
    const std::vector<sim::Request> requests = sim().requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_FALSE(requests.back().isFrame);
    EXPECT_EQ(requests.back().code, protocol::code::kEot);
    const size_t printed = raster_requests(requests);
    EXPECT_GE(printed, 1u);
    const std::string said =
        "The record's print was stopped after its text and " + std::to_string(printed) + " of ";
    EXPECT_TRUE(message.starts_with(said)) << message;
    EXPECT_TRUE(message.ends_with(" commands of its QR code.")) << message;
}

}  // namespace
}  // namespace k40::jobs
