// The configuration file reader: sections, keys, trimming, messages and where the file is found.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app_test_env.h"
#include "capture_streams.h"
#include "config_reader.h"

namespace k40::app {
namespace {

// The file without HOME, and what a HOME ending in "/" is followed by (Windows turns it into "\").
#ifdef _WIN32
constexpr const char* kSystemConfig = "c:\\etc\\K40DeviceManager.ini";
constexpr const char* kHomeSlash = "\\";
#else
constexpr const char* kSystemConfig = "/etc/K40DeviceManager.ini";
constexpr const char* kHomeSlash = "/";
#endif

using test::TestEnvironment;

struct Lookup {
    ConfigResult result;
    std::string value;
    std::string errors;
};

// The capture starts before the read, so errors holds what this lookup wrote to the error stream.
Lookup lookup(const std::string& key) {
    k40::test::CaptureStreams capture;
    Lookup got;
    got.result = read_config_value(key, got.value);
    got.errors = capture.error();
    return got;
}

// Each row is a whole file, the key asked for in the GENERAL section, and the result, value and
// messages expected. A file without the section and a section without the key are told apart by
// their results.
TEST(ConfigReader, TableOfFiles) {
    struct Case {
        const char* file;
        const char* key;
        ConfigResult result;
        const char* value;
        const char* errors;
    };
    // The rows pin the reader's finer rules: names are case-sensitive, only spaces are trimmed and
    // not tabs, a value runs from the first "=" so "a=b" survives, and the first of several equal
    // keys wins. A header without its "]" is reported yet still opens the section. A line without
    // "=" is reported by its number, counted from 1, but not when it stands in another section.
    const Case cases[] = {
        {"[GENERAL]\nLog=CONSOLE\n", "Log", kConfigFound, "CONSOLE", ""},
        {"[GENERAL]\nLog=CONSOLE\n", "CommuLog", kConfigKeyNotInSection, "", ""},
        {" [GENERAL]\nLog=x\n", "Log", kConfigNoSection, "", ""},  // not a header
        {"[ GENERAL ]\nLog=x\n", "Log", kConfigFound, "x", ""},
        {"[general]\nLog=x\n", "Log", kConfigNoSection, "", ""},
        {"[GENERAL\nLog=x\n", "Log", kConfigFound, "x",
         "K40DeviceManager.ini:1 sectionnames must be enclosed in '[' ']' \n"},
        {"[GENERAL]\n  Log  =  a b ; c  \n", "Log", kConfigFound, "a b ; c", ""},
        {"[GENERAL]\nlog=x\n", "Log", kConfigKeyNotInSection, "", ""},
        {"[GENERAL]\nLog=\tx\n", "Log", kConfigFound, "\tx", ""},
        {"[GENERAL]\nLog=a=b\n", "Log", kConfigFound, "a=b", ""},
        {"[GENERAL]\nLog=first\nLog=second\n[GENERAL]\nLog=third\n", "Log", kConfigFound, "first",
         ""},
        {"[GENERAL]\n; a comment\n\t \nLog=x\n", "Log", kConfigFound, "x", ""},
        {"[GENERAL]\nno separator\nLog=x\n", "Log", kConfigFound, "x",
         "K40DeviceManager.ini:2 keyword and value must be separated with '=' (no separator)\n"},
        {"Log=before\n[GENERAL]\n", "Log", kConfigKeyNotInSection, "", ""},
        {"[OTHER]\nbad line\nLog=o\n[GENERAL]\nLog=g\n", "Log", kConfigFound, "g", ""},
        {"[GENERAL]\r\nLog=crlf\r\n", "Log", kConfigFound, "crlf", ""},
        {"[GENERAL]\nLog=", "Log", kConfigFound, "", ""},
        {"", "Log", kConfigNoSection, "", ""},
    };
    TestEnvironment env;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TestEnvironment::write(kConfigFileName, c.file);
        const Lookup got = lookup(c.key);
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(got.value, c.value);
        // An exact comparison, so a row with "" also demands that the lookup writes no message at
        // all.
        EXPECT_EQ(got.errors, c.errors);
    }
}

TEST(ConfigReader, LongLinesAreReadInPiecesAndValuesCut) {
    TestEnvironment env;
    // 4095 characters are one read; the rest of the line is a line of its own (line 3).
    TestEnvironment::write(kConfigFileName,
                           "[GENERAL]\n" + std::string(4095, 'Z') + "Log=split\nbad\n");
    Lookup got = lookup("Log");
    EXPECT_EQ(got.result, kConfigFound);
    EXPECT_EQ(got.value, "split");
    EXPECT_NE(got.errors.find("K40DeviceManager.ini:2 keyword and value"), std::string::npos);
    // No line holds this key, so the reader goes on to the end of the file and reports "bad" too.
    // Its number, 4 and not 3, shows that the split line was counted twice.
    got = lookup("Other");
    EXPECT_NE(got.errors.find("K40DeviceManager.ini:4 keyword and value"), std::string::npos);

    TestEnvironment::write(kConfigFileName, "[GENERAL]\nLog=" + std::string(1500, 'v') + "\n");
    // Of the 1500 characters written, the first kMaxConfigValue come back: a value that is too
    // long is cut, not refused.
    EXPECT_EQ(lookup("Log").value, std::string(kMaxConfigValue, 'v'));
}

// The home file is written first and found alone, so that the second lookup proves the working
// directory's file is preferred while both exist.
TEST(ConfigReader, WorkingDirectoryThenHome) {
    TestEnvironment env;
    TestEnvironment::write(env.home() + "/K40DeviceManager.ini", "[GENERAL]\nLog=home\n");
    EXPECT_EQ(lookup("Log").value, "home");
    TestEnvironment::write(kConfigFileName, "[GENERAL]\nLog=here\n");
    EXPECT_EQ(lookup("Log").value, "here");

    std::filesystem::remove(kConfigFileName);
    std::filesystem::remove(env.home() + "/K40DeviceManager.ini");
    Lookup got = lookup("Log");
    // With neither file there, the result says that HOME was set, and the message names the home
    // path, the last place tried, with the section and the key.
    EXPECT_EQ(got.result, kConfigNoFileHome);
    EXPECT_EQ(got.errors,
              "cannot read config-file (" + env.home() + "/K40DeviceManager.ini:[GENERAL] Log)\n");

    k40::test::set_env("HOME", env.home() + "/");  // no second separator is added
    EXPECT_EQ(lookup("CommuLog").errors, "cannot read config-file (" + env.home() + kHomeSlash +
                                             "K40DeviceManager.ini:[GENERAL] CommuLog)\n");
}

TEST(ConfigReader, WithoutHomeTheSystemFolder) {
    // A real file at this path would be found by the lookup, and the failure expected below could
    // not occur.
    if (std::filesystem::exists(kSystemConfig)) {
        GTEST_SKIP() << kSystemConfig << " exists on this machine";
    }
    TestEnvironment env;
    k40::test::unset_env("HOME");
    const Lookup got = lookup("Log");
    EXPECT_EQ(got.result, kConfigNoFileNoHome);
    EXPECT_EQ(got.errors,
              std::string("cannot read config-file (") + kSystemConfig + ":[GENERAL] Log)\n");
}

TEST(ConfigReader, TrimSpaces) {
    // Only the space character is trimmed, and a tab stops the trimming: " \t x" loses its first
    // space but keeps the one after the tab. A text of spaces alone becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        {"  a b  ", "a b"}, {"\ta\t", "\ta\t"}, {"   ", ""},
        {"", ""},           {"x", "x"},         {" \t x", "\t x"},
    };
    for (const auto& [in, out] : cases) {
        // trim_spaces gets a writable copy, not the literal itself. The array has room for 15
        // characters and the terminator, a bound that new rows must keep to.
        char text[16];
        std::strcpy(text, in);
        EXPECT_STREQ(trim_spaces(text), out) << '"' << in << '"';
    }
}

}  // namespace
}  // namespace k40::app
