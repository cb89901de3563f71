// The hexadecimal digit pair parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printing/hex_pairs.h"
#include "printing/typed_text_error.h"

namespace k40::printing {
namespace {

TEST(HexPairs, DigitsOfEitherCase) {
    uint8_t out[4] = {};
    hex_pairs_to_bytes(4, "1b40aF0c", out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x1B, 0x40, 0xAF, 0x0C}));
    hex_pairs_to_bytes(2, "FFee and more", out);  // only the pairs asked for are read
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xEE);
    hex_pairs_to_bytes(0, "", out);
}

TEST(HexPairs, MalformedTextThrowsAfterTheGoodPairs) {
    uint8_t out[3] = {0, 0, 0};
    EXPECT_THROW(hex_pairs_to_bytes(3, "12G456", out), TypedTextError);
    EXPECT_EQ(out[0], 0x12);  // written before the bad pair
    EXPECT_THROW(hex_pairs_to_bytes(2, "1 ", out), TypedTextError);
    EXPECT_THROW(hex_pairs_to_bytes(2, "123", out), TypedTextError);  // text too short
    try {
        hex_pairs_to_bytes(1, "x0", out);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "my_exception");
    }
}

}  // namespace
}  // namespace k40::printing
