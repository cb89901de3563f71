// Typed text to printer bytes: the hexadecimal text parser, UTF-16 text, the code-page
// conversion and the four modes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "printing/hex_text.h"
#include "printing/print_conversion.h"
#include "printing/typed_text_error.h"
#include "printing/utf8_encode.h"
#include "vec_file.h"

namespace k40::printing {
namespace {

using Bytes = std::vector<uint8_t>;

struct TextCase {
    const char* text;
    PrintConvertMode mode;
    std::optional<Bytes> bytes;  // nullopt: TypedTextError
};

std::optional<Bytes> convert(PrintConvertMode mode, const std::string& text) {
    std::vector<uint8_t> out(20000);
    try {
        const int32_t n = convert_print_data(mode, text, out.data(), out.size());
        out.resize(static_cast<size_t>(n));
        return out;
    } catch (const TypedTextError&) {
        return std::nullopt;
    }
}

TEST(PrintConversion, TypedTextTable) {
    using M = PrintConvertMode;
    const TextCase cases[] = {
        {"1B 40", M::Hex, Bytes{0x1B, 0x40}},
        {"1b40", M::Hex, Bytes{0x1B, 0x40}},
        {"0x1B,0x40", M::Hex, Bytes{0x1B, 0x40}},
        {"0X1b, 0x40\r\n", M::Hex, Bytes{0x1B, 0x40}},
        {"", M::Hex, Bytes{}},
        {" , ", M::Hex, Bytes{}},
        {"1B4", M::Hex, std::nullopt},     // odd count
        {"1B 4G", M::Hex, std::nullopt},   // not a digit
        {"10x20", M::Hex, std::nullopt},   // "0x" removed: 120, odd
        {"0 x1B", M::Hex, Bytes{0x1B}},    // the blank goes first, then "0x"
        {"100x", M::Hex, Bytes{0x10}},     // "0x" removed wherever it stands
        {"00xx", M::Hex, std::nullopt},    // the pass leaves "0x": no later pass removes it
        {"1B\t40", M::Hex, std::nullopt},  // a tab is not a separator
        {"0x0x41", M::Hex, Bytes{0x41}},   // both removed in one pass
        {"41 00 2D 4E", M::UnicodeToUtf8, Bytes{0x41, 0xE4, 0xB8, 0xAD}},
        {"41 00 2D", M::UnicodeToUtf8, std::nullopt},  // three bytes
        {"3D D8 00 DE", M::UnicodeToUtf8, Bytes{0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
        {"", M::UnicodeToUtf8, Bytes{}},
        {"Hello\r\nWorld", M::NoConvert,
         Bytes{'H', 'e', 'l', 'l', 'o', 0x0D, 0x0A, 'W', 'o', 'r', 'l', 'd'}},
        {"Hello", M::NativeToUtf8, Bytes{'H', 'e', 'l', 'l', 'o'}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\" mode " + print_convert_caption(c.mode));
        const std::optional<Bytes> got = convert(c.mode, c.text);
        ASSERT_EQ(got.has_value(), c.bytes.has_value());
        if (got) {
            EXPECT_EQ(test::to_hex(*got), test::to_hex(*c.bytes));
        }
    }
}

TEST(PrintConversion, Utf16UnitsEncodeOneByOne) {
    struct UnitCase {
        uint16_t unit;
        Bytes utf8;
    };
    const UnitCase cases[] = {
        {0x0000, {0x00}},
        {0x007F, {0x7F}},
        {0x0080, {0xC2, 0x80}},
        {0x07FF, {0xDF, 0xBF}},
        {0x0800, {0xE0, 0xA0, 0x80}},
        {0xD83D, {0xED, 0xA0, 0xBD}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
    };
    for (const UnitCase& c : cases) {
        uint8_t out[3] = {};
        const int32_t n = utf16_unit_to_utf8(c.unit, out);
        EXPECT_EQ(test::to_hex(Bytes(out, out + n)), test::to_hex(c.utf8)) << "unit " << c.unit;
    }
}

TEST(PrintConversion, HexTextBounds) {
    // 9999 bytes is the most one text gives; 10000 pairs (20000 characters) are refused.
    const std::string most(2 * 9999, 'a');
    EXPECT_EQ(convert(PrintConvertMode::Hex, most)->size(), 9999u);
    EXPECT_FALSE(convert(PrintConvertMode::Hex, most + "aa"));
    // Bytes that do not fit the caller's buffer are refused, and nothing is written.
    uint8_t small[2] = {0x55, 0x55};
    EXPECT_THROW(hex_text_to_bytes("01 02 03", small, sizeof small), TypedTextError);
    EXPECT_EQ(small[0], 0x55);
    EXPECT_THROW(unicode_hex_to_utf8("2D4E", small, sizeof small), TypedTextError);
    // Empty data into a caller's empty buffer (which may have no address) gives nothing, in
    // every mode.
    for (const auto mode : {PrintConvertMode::NoConvert, PrintConvertMode::NativeToUtf8,
                            PrintConvertMode::Hex, PrintConvertMode::UnicodeToUtf8}) {
        EXPECT_EQ(convert_print_data(mode, "", nullptr, 0), 0);
    }
}

TEST(PrintConversion, ModeCaptions) {
    EXPECT_STREQ(print_convert_caption(PrintConvertMode::NoConvert), "&No convert");
    EXPECT_STREQ(print_convert_caption(PrintConvertMode::NativeToUtf8), "Native->UTF8");
    EXPECT_STREQ(print_convert_caption(PrintConvertMode::Hex), "&HEX");
    EXPECT_STREQ(print_convert_caption(PrintConvertMode::UnicodeToUtf8), "Unicode->UTF8");
}

}  // namespace
}  // namespace k40::printing
