// The native conversion on Windows: the ANSI code page (here Windows-1252, Wine's and western
// Windows' default) to UTF-8.
#include <windows.h>

#include <gtest/gtest.h>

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

TEST(NativeTextWindows, TheAnsiCodePageBecomesUtf8) {
    ASSERT_EQ(GetACP(), 1252u) << "the expectations are those of Windows-1252";
    EXPECT_EQ(native("caf\xE9"), (Bytes{'c', 'a', 'f', 0xC3, 0xA9}));
    // 0x80 is the euro sign in Windows-1252 (not a control as in ISO 8859-1).
    EXPECT_EQ(native("\x80 5"), (Bytes{0xE2, 0x82, 0xAC, ' ', '5'}));
    EXPECT_EQ(native("Gr\xFC\xDF"
                     "e"),
              (Bytes{'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 'e'}));
}

// The window's text (UTF-8) into the code page, as k40ctl.exe gets its arguments.
TEST(NativeTextWindows, Utf8TextIntoTheAnsiCodePage) {
    std::string native;
    EXPECT_TRUE(utf8_to_native("caf\xC3\xA9 \xE2\x82\xAC", native));
    EXPECT_EQ(native, "caf\xE9 \x80");
    EXPECT_FALSE(utf8_to_native("\xE6\x97\xA5", native));  // a character 1252 lacks
    EXPECT_EQ(native, "");
    EXPECT_FALSE(utf8_to_native("\xFF", native));  // not UTF-8
}

TEST(NativeTextWindows, ResultsBeyondTheWorkingBuffersGiveNothing) {
    EXPECT_EQ(native(std::string(5000, 'x')).size(), 5000u);
    EXPECT_EQ(native(std::string(5001, 'x')).size(), 0u);
    EXPECT_EQ(native(std::string(2500, '\xE9')).size(), 5000u);  // two UTF-8 bytes each
    EXPECT_EQ(native(std::string(2501, '\xE9')).size(), 0u);
    EXPECT_EQ(native("").size(), 0u);
}

}  // namespace
}  // namespace k40::printing
