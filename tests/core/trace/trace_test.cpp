// Trace lines, hex dumps and the assertion stop.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "capture_streams.h"
#include "trace/assertion.h"
#include "trace/text_stream.h"
#include "trace/trace.h"

namespace k40::trace {
namespace {

// Text for a Windows stream: every line end CR LF, never CR CR LF.
TEST(TextStream, LineEndsBecomeCrLf) {
    // Each pair is a text and its expected form. A bare LF gains a CR, an existing CR LF stays as
    // it is even when both kinds are mixed, and a CR without LF is left alone.
    const std::pair<const char*, const char*> cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"header 2 bytes:\r\n41 42  AB\r\nline\n", "header 2 bytes:\r\n41 42  AB\r\nline\r\n"},
        {"no end", "no end"},
        {"\r", "\r"},
        {"", ""},
    };
    for (const auto& [text, lines] : cases) {
        EXPECT_EQ(crlf_line_ends(text), lines) << text;
    }
}

TEST(Trace, SourceBaseName) {
    // Backslash and slash both separate folders, whatever the platform. A path that ends in a
    // separator has an empty base name.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\src\\protocol\\transactions.cpp", "transactions.cpp"},
        {"/work/core/protocol/transactions.cpp", "transactions.cpp"},
        {"transactions.cpp", "transactions.cpp"},
        {"dir\\", ""},
        {"", ""},
    };
    for (const auto& [path, base] : cases) {
        EXPECT_STREQ(source_base_name(path), base) << path;
    }
}

TEST(Trace, LinesGoToEverySinkInOrderAndNowhereWithoutSinks) {
    test::CaptureStreams capture;
    set_trace_sinks({});
    // TRACE_WHERE supplies the values for the first three conversions: the leading 0, the file
    // name and the line number. With no sinks the call returns 0.
    EXPECT_EQ(trace_printf("%d:%s,%d,begin %d\n", TRACE_WHERE, 999), 0);

    const test::MemoryStream first;
    const test::MemoryStream second;
    set_trace_sinks({first.stream(), second.stream()});
    // Must stand directly above the call it describes: the + 1 is the distance to the line that
    // TRACE_WHERE records.
    const int line = __LINE__ + 1;
    trace_printf("%d:%s,%d,begin %d\n", TRACE_WHERE, 999);
    // The sinks belong to this test's local streams, so they are taken out before those go away.
    set_trace_sinks({});
    const std::string expected = "0:trace_test.cpp," + std::to_string(line) + ",begin 999\n";
    EXPECT_EQ(first.text(), expected);
    EXPECT_EQ(second.text(), expected);
    EXPECT_EQ(capture.all(), "");  // nothing leaked to the error or output stream
}

TEST(Trace, LinesOfThreadsNeverMix) {
    test::CaptureStreams capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, because the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                trace_printf("%d:%s,%d,thread %d line %d ..........................\n", TRACE_WHERE,
                             t, i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const std::string text = capture.trace();
    size_t lines = 0;
    for (size_t start = 0; start < text.size(); ++lines) {
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(start, end - start);
        // Searching backwards from position 0 can match just there, so this is a test for the
        // prefix.
        EXPECT_EQ(line.rfind("0:trace_test.cpp,", 0), 0U) << line;
        // The text after the prefix has no "0:" of its own; a second one means that another
        // thread's line got in.
        EXPECT_EQ(line.find("0:", 2), std::string::npos) << line;
        start = end + 1;
    }
    // Four threads with 200 lines each.
    EXPECT_EQ(lines, 800U);
}

TEST(Trace, HexDumpShowsSixteenBytesALineWithTheirCharacters) {
    test::CaptureStreams capture;
    // Z is not a hex digit, so the escape ends after 01. That makes 16 letters and two more bytes,
    // 18 in all.
    const std::string data = "ABCDEFGHIJKLMNOP\x01Z";
    trace_hex_dump("A track", reinterpret_cast<const uint8_t*>(data.data()),
                   static_cast<int32_t>(data.size()));
    // The second row has two bytes, so 14 places of three characters are filled with blanks to
    // keep the text column in line. The unprintable 01 shows as a dot.
    EXPECT_EQ(capture.output(),
              "A track 18 bytes:\r\n"
              "41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP\r\n"
              "01 5a " +
                  std::string(14 * 3, ' ') + " .Z\r\n");
}

TEST(Trace, KeyDumpWritesOnlyTheHeader) {
    test::CaptureStreams capture;
    const uint8_t key[16] = {0x6A, 0xC2, 0x92, 0xFA};
    // The last argument holds the contents back. Comparing the whole output proves that no key
    // byte follows the header.
    trace_hex_dump("CURKEY", key, 16, true);
    EXPECT_EQ(capture.output(), "CURKEY 16 bytes:\r\n");
}

class RecordingSink : public MessageSink {
  public:
    // Keeps a copy, so the check does not depend on how long the caller's string lives.
    void showMessage(const std::string& text) override { shown = text; }
    std::string shown;
};

TEST(Trace, MessagesGoThroughTheInstalledSink) {
    RecordingSink sink;
    set_message_sink(&sink);
    show_message("Cannot print text");
    // The sink is a local object and must be uninstalled before it is destroyed.
    set_message_sink(nullptr);
    EXPECT_EQ(sink.shown, "Cannot print text");
}

// Exit code -1 is the status 255 on POSIX; Windows keeps -1. Its test framework knows only
// simple regular expressions (\d, no brackets).
#ifdef _WIN32
constexpr int kStopStatus = -1;
constexpr const char* kDigits = "\\d+";
#else
constexpr int kStopStatus = 255;
constexpr const char* kDigits = "[0-9]+";
#endif

TEST(TraceDeathTest, AssertStopShowsItsLineAndEndsWithStatus255) {
    // The call runs in a child process, whose exit status and error output are checked. The line
    // inside assert_mine.cpp is matched as digits so that edits there do not break the test; 42
    // and -7 are the arguments given here.
    EXPECT_EXIT(assert_stop("core/crypto/des_cipher.cpp", 42, -7),
                testing::ExitedWithCode(kStopStatus),
                std::string("Meet unexpect condition, program will exit.\n0:assert_mine.cpp,") +
                    kDigits + ",ASSERT,FN=core/crypto/des_cipher.cpp,LN=42,VL=-7");
}

}  // namespace
}  // namespace k40::trace
