// The built-in catalogue of printer commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printing/hex_text.h"
#include "printing/print_command_catalogue.h"
#include "printing/typed_text_error.h"

namespace k40::printing {
namespace {

// The position of an entry is part of what is checked, because the other tests here pick entries
// by number. Inserting or moving an entry shifts those numbers too, including the list of commands
// with placeholders.
TEST(Catalogue, TwentyFourEntriesInTheirOrderEmptyFirst) {
    const std::vector<std::string> names = {"",
                                            "Horizontal tab",
                                            "Print and line feed",
                                            "Select print mode",
                                            "Turn underline mode on",
                                            "Select default line space",
                                            "Set line space",
                                            "Initialize printer",
                                            "Set horizontal tab position",
                                            "Print and feed paper",
                                            "ACP or UTF8",
                                            "Select international char set",
                                            "Enable/disable panel buttons",
                                            "Print and feed 'n' lines",
                                            "Select character size",
                                            "Turn reverse print mode on/off",
                                            "Set left margin",
                                            "Set motion units",
                                            "Print 1 dimention bar code",
                                            "Print pdf417 bar code",
                                            "Set the time to power off",
                                            "Control BlueTooth discovery mode",
                                            "Set UART 1(serial port or USB port) Baud Rate",
                                            "Print downloaded bit-image."};
    // Has to stop the test on a mismatch: the loop below indexes names with the catalogue's size
    // and would read past the end of the list if the catalogue were longer.
    ASSERT_EQ(PrintCommandCatalogue::size(), 24);
    for (int32_t i = 0; i < PrintCommandCatalogue::size(); ++i) {
        EXPECT_EQ(PrintCommandCatalogue::entry(i).name, names[static_cast<size_t>(i)]) << i;
    }
    EXPECT_STREQ(PrintCommandCatalogue::entry(0).command, "");
    EXPECT_STREQ(PrintCommandCatalogue::entry(0).comment, "");
}

// The texts are compared exactly, including the CR LF line ends, the column blanks and the
// characters outside ASCII such as the ellipsis.
TEST(Catalogue, CommandAndCommentTexts) {
    EXPECT_STREQ(PrintCommandCatalogue::entry(7).command, "1B 40");
    EXPECT_STREQ(PrintCommandCatalogue::entry(7).comment, "Initialize printer");
    EXPECT_STREQ(PrintCommandCatalogue::entry(22).command, "1D 28 45 pL pH 0B 01 d1\u2026dk");
    EXPECT_STREQ(PrintCommandCatalogue::entry(10).comment, "30: ACP coding\r\n31: UTF8 coding\r\n");
    EXPECT_STREQ(PrintCommandCatalogue::entry(3).comment,
                 "bit  1          0\r\n----------------------\r\n7 underline     normal\r\n"
                 "5 double-width  normal\r\n4 double-height normal\r\n0 24dot         32dot");
    EXPECT_STREQ(PrintCommandCatalogue::entry(8).comment, "1B 44 n1\u2026nk 00");
    const std::string feed = PrintCommandCatalogue::entry(9).comment;
    EXPECT_NE(feed.find("n \u00D7 (vertical"), std::string::npos);
    const std::string pdf = PrintCommandCatalogue::entry(19).comment;
    // The blank and the line end after the comma belong to the text.
    EXPECT_NE(pdf.find("0 \u2264 col \u2264 3(1D 6B 10 \u2026), \r\n"), std::string::npos);
    EXPECT_TRUE(std::string(PrintCommandCatalogue::entry(20).comment)
                    .ends_with("default setting is 15 minutes.\r\n"));
}

// Together the two loops cover the whole catalogue: seven commands must be refused and the other
// seventeen must parse. Entry 22, for example, holds "pL pH", and p is not a hexadecimal digit.
// The empty command of entry 0 parses to no bytes.
TEST(Catalogue, CommandsParseUnlessTheyHoldAPlaceholder) {
    // Must be large enough for the longest command. The parser throws the same TypedTextError when
    // the bytes do not fit, so a short buffer would let the first loop pass for the wrong reason.
    uint8_t out[64];
    for (const int32_t i : {6, 9, 13, 20, 21, 22, 23}) {
        EXPECT_THROW(hex_text_to_bytes(PrintCommandCatalogue::entry(i).command, out, sizeof out),
                     TypedTextError)
            << PrintCommandCatalogue::entry(i).name;
    }
    for (int32_t i = 0; i < PrintCommandCatalogue::size(); ++i) {
        // Has to skip the same entries as the list above. With i >= 20, an entry added at the end
        // would be skipped here without being checked in the first loop either.
        if (i == 6 || i == 9 || i == 13 || i >= 20) {
            continue;
        }
        EXPECT_NO_THROW(hex_text_to_bytes(PrintCommandCatalogue::entry(i).command, out, sizeof out))
            << PrintCommandCatalogue::entry(i).name;
    }
    // Parsed again because out still holds the bytes of an earlier command; the count and the
    // first byte then belong to entry 18.
    EXPECT_EQ(hex_text_to_bytes(PrintCommandCatalogue::entry(18).command, out, sizeof out), 12);
    EXPECT_EQ(out[0], 0x1D);
}

}  // namespace
}  // namespace k40::printing
