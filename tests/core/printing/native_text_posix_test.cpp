// The native conversion on POSIX: the locale's character set, as the program sets it.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "printing/print_conversion.h"

namespace k40::printing {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes native(const std::string& text) {
    Bytes out(20000);
    out.resize(static_cast<size_t>(native_to_utf8(text, out.data(), out.size())));
    return out;
}

TEST(PrintConversion, NativeTextFollowsTheLocaleCharacterSet) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(native("caf\xC3\xA9"), (Bytes{'c', 'a', 'f', 0xC3, 0xA9}));
    EXPECT_EQ(native("\xFF").size(), 0u);  // not UTF-8
    // The UTF-8 working buffer holds 5000 bytes: 5000 ASCII characters pass, 5001 give nothing.
    EXPECT_EQ(native(std::string(5000, 'x')).size(), 5000u);
    EXPECT_EQ(native(std::string(5001, 'x')).size(), 0u);
    // Two-byte characters: 2500 fit, 2501 do not.
    std::string e_acute;
    for (int i = 0; i < 2501; ++i) {
        e_acute += "\xC3\xA9";
    }
    EXPECT_EQ(native(e_acute).size(), 0u);
    e_acute.resize(5000);
    EXPECT_EQ(native(e_acute).size(), 5000u);
    std::setlocale(LC_CTYPE, "C");
}

// The window's text (UTF-8) into the locale's character set, as k40ctl gets its arguments.
TEST(PrintConversion, Utf8TextIntoTheLocaleCharacterSet) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    std::string native;
    EXPECT_TRUE(utf8_to_native("caf\xC3\xA9", native));
    EXPECT_EQ(native, "caf\xC3\xA9");
    const std::string large(100000, 'x');  // no working-buffer limit
    EXPECT_TRUE(utf8_to_native(large, native));
    EXPECT_EQ(native, large);
    EXPECT_FALSE(utf8_to_native("\xFF", native));
    EXPECT_EQ(native, "");
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);  // ASCII only
    EXPECT_TRUE(utf8_to_native("Total 12", native));
    EXPECT_EQ(native, "Total 12");
    EXPECT_FALSE(utf8_to_native("caf\xC3\xA9", native));
}

}  // namespace
}  // namespace k40::printing
