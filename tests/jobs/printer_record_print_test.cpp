// The printer's own record printed on the simulated printer: the text, then the QR code read back
// from the paper by an independent decoder (zbar); a code too large for the paper, a lost line
// and a stop.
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

// A record as a station prints it after a download and an injection.
PrinterRecordInfo record_info() {
    PrinterRecordInfo info;
    info.serial = "K40-7731-0042";
    info.station = "bench-3";
    info.operatorName = "jmueller";
    info.time = "2026-12-18 10:02";
    info.firmware = {
        {"k40-app-1.1.28.app", "9e0f1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f70819203a4b5c6d7"}};
    info.ksn = "FFFF9876543210E0002A";
    info.ipekKcv = "AF8C07";
    info.result = "passed";
    return info;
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
    const PrinterRecordInfo info = record_info();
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
    PrinterRecordInfo info = record_info();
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
    EXPECT_EQ(print_printer_record(record_info(), stop, message), kRecordNotPrinted);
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
    const int result = print_printer_record(record_info(), stop, message);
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
