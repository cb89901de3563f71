// The printer's own record: its lines as printed and as its QR code holds them.
#include <gtest/gtest.h>

#include <string>

#include "printer_record.h"

namespace k40::jobs {
namespace {

// Every field is filled, and the hashes have all 64 digits, so that the expected text shows where
// the record shortens them.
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

// The record keeps only the first 16 digits of each hash. The KSN has a line of its own: after
// "KSN: " it would take 25 columns, one more than the 24 at which the print text breaks. In the
// minimal record, empty fields read "unknown" or "none", and one "Key: none injected" line
// replaces both the KSN and the check value.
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
    // ESC @ is the printer's reset command. Replacing ESC with '?' leaves the '@' as plain text.
    info.operatorName = "an\x1B@na";
    info.serial = "SN-2026-000000000123-ÄÖÜ-7";
    const std::string text = printer_record_text(info);
    EXPECT_NE(text.find("Operator: an?@na\n"), std::string::npos);
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
    const std::string printed = printer_record_print_text(info);
    // The print text ends its lines with CR LF, the QR text with LF alone. "Serial: " and 16
    // characters of the number fill 24 columns; the rest follows on a line indented by two spaces,
    // with its umlauts unchanged.
    EXPECT_EQ(printed.substr(0, printed.find("Station")),
              "K40 printer record\r\n"
              "Serial: SN-2026-00000000\r\n"
              "  0123-ÄÖÜ-7\r\n");
}

}  // namespace
}  // namespace k40::jobs
