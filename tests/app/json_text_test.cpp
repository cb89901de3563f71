// The quoting of the JSON and CSV reports: every JSON string is valid UTF-8 whatever bytes a
// printer, a file name or a worker gave, and no CSV field runs as a spreadsheet formula.
#include "json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace k40::app {
namespace {

// U+FFFD, the replacement character, in its three UTF-8 bytes.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(JsonString, EscapesAndReplacesWhatIsNotValidUtf8) {
    struct Case {
        const char* name;
        std::string text;
        std::string json;
    };
    // The number of replacements matters. A sequence that starts validly but is cut short, such as
    // E4 B8, becomes one U+FFFD for both bytes. Where the second byte is already impossible after
    // the first, as in E0 80 AF or ED A0 80, each byte is replaced by itself, giving three.
    const Case cases[] = {
        {"plain", "COM3", "\"COM3\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"control characters", std::string("a\nb\x01\x7f", 5), "\"a\\u000ab\\u0001\\u007f\""},
        {"UTF-8 kept", "Gr\xC3\xBC\xC3\x9F \xE4\xB8\xAD \xF0\x9F\x96\xA8",
         "\"Gr\xC3\xBC\xC3\x9F \xE4\xB8\xAD \xF0\x9F\x96\xA8\""},
        {"stray continuation byte", "a\x80z", "\"a" + kFffd + "z\""},
        {"Latin-1 byte", "caf\xE9", "\"caf" + kFffd + "\""},
        {"cut sequence at the end", "ab\xE4\xB8", "\"ab" + kFffd + "\""},
        {"cut sequence before ASCII", "\xE4\xB8z", "\"" + kFffd + "z\""},
        {"overlong slash", "\xC0\xAF", "\"" + kFffd + kFffd + "\""},
        {"overlong three bytes", "\xE0\x80\xAF", "\"" + kFffd + kFffd + kFffd + "\""},
        {"surrogate", "\xED\xA0\x80", "\"" + kFffd + kFffd + kFffd + "\""},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\"" + kFffd + kFffd + kFffd + kFffd + "\""},
        {"byte FF", "\xFF", "\"" + kFffd + "\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_string(c.text), c.json) << c.name;
    }
}

TEST(CsvField, GuardsFormulasAndQuotesWhatNeedsIt) {
    struct Case {
        std::string text;
        std::string field;
    };
    // A leading "=", "+", "-" or "@" gets an apostrophe before it; an "=" further in, as in "a=b",
    // does not. The quotes go around the result: "=1,2" first becomes '=1,2 and is then quoted for
    // its comma, so the apostrophe stands inside. Inner quotes are doubled, and a leading space is
    // enough to need quoting.
    const Case cases[] = {
        {"", ""},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1+2", "'+1+2"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1:A2)", "'@SUM(A1:A2)"},
        {"=1,2", "\"'=1,2\""},
        {"a=b", "a=b"},
        {"a,b", "\"a,b\""},
        {"two\nlines", "\"two\nlines\""},
        {" padded", "\" padded\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(csv_field(c.text), c.field) << c.text;
    }
}

}  // namespace
}  // namespace k40::app
