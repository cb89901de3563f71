// Joining the print rows into the bytes of one print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print_demo_job.h"
#include "printing/typed_text_error.h"

namespace k40::printing {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of `before` and text come out row by row, with no separator between them, and a
// default-constructed row adds nothing.
TEST(PrintRows, RowsAreConvertedAndJoinedInOrder) {
    const std::vector<PrintRow> hello = {{"1B 40", "Hello", PrintConvertMode::NoConvert}, {}, {}};
    EXPECT_EQ(assemble_print_rows(hello), (Bytes{0x1B, 0x40, 'H', 'e', 'l', 'l', 'o'}));

    // Hex digits may be in either case. The second row's text is UTF-16 with the low byte first:
    // 41 00 is U+0041 and becomes 41, 2D 4E is U+4E2D and becomes E4 B8 AD.
    const std::vector<PrintRow> mixed = {
        {"", "0A 0d", PrintConvertMode::Hex},
        {"1D 21 11", "41 00 2D 4E", PrintConvertMode::UnicodeToUtf8},
        {"", "ok\r\n", PrintConvertMode::NativeToUtf8},
    };
    EXPECT_EQ(assemble_print_rows(mixed),
              (Bytes{0x0A, 0x0D, 0x1D, 0x21, 0x11, 0x41, 0xE4, 0xB8, 0xAD, 'o', 'k', 0x0D, 0x0A}));
    EXPECT_TRUE(assemble_print_rows(std::vector<PrintRow>(3)).empty());
}

TEST(PrintRows, MalformedOrOverlongTextRefusesThePrint) {
    // "1B4" has an odd digit and "41 00 2D" ends in half a UTF-16 unit. In the last case each row
    // is short enough alone, but together they make 10000 bytes.
    const std::vector<std::vector<PrintRow>> refused = {
        {{"1B 33 n", "", PrintConvertMode::NoConvert}},  // placeholder left from the catalogue
        {{"", "1B4", PrintConvertMode::Hex}},
        {{"", "41 00 2D", PrintConvertMode::UnicodeToUtf8}},
        {{"", std::string(6000, 'x'), PrintConvertMode::NoConvert},
         {"", std::string(4000, 'y'), PrintConvertMode::NoConvert}},
    };
    for (const auto& rows : refused) {
        EXPECT_THROW(assemble_print_rows(rows), TypedTextError);
    }
    // One byte less than the refused 10000 still prints.
    EXPECT_EQ(assemble_print_rows(
                  std::vector<PrintRow>{{"", std::string(9999, 'x'), PrintConvertMode::NoConvert}})
                  .size(),
              9999U);
}

TEST(PrintRows, LineBreaksTypedOnOneLine) {
    // A real newline and a typed backslash-n both become CR LF; an existing CR LF is not doubled,
    // and a lone trailing backslash stays.
    const std::pair<const char*, const char*> cases[] = {
        {"a\nb", "a\r\nb"}, {"a\\nb", "a\r\nb"}, {"a\r\nb", "a\r\nb"},
        {"\\n", "\r\n"},    {"a\\", "a\\"},      {"plain", "plain"},
    };
    for (const auto& [typed, sent] : cases) {
        EXPECT_EQ(with_crlf_line_breaks(typed), sent) << typed;
    }
}

}  // namespace
}  // namespace k40::printing
