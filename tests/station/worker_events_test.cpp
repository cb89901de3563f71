/*
 * Pins down the text form of the worker's events, one tab-separated line for each, from both
 * sides. One table is used to write events and to read them back, further tests cover refused
 * lines, line ends and escaping, and the last one feeds EventLineReader with pieces of a stream.
 * The writer ends a line with "\n", the reader cuts at it, and the parser gets the line without
 * it.
 */
#include "worker_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace k40::station {
namespace {

// One row serves both directions: the event must produce the line, and the line must give back the
// event.
struct EventCase {
    WorkerEvent event;
    std::string line;  // without the "\n"
};

const std::vector<EventCase>& event_cases() {
    // In the text field a tab, CR, LF and backslash are escaped, so the Failed row's real tab
    // becomes a backslash and a "t". Done has no index on the line and reads back as -1. An empty
    // text still keeps its tab, as in the last row.
    static const std::vector<EventCase> cases{
        {{EventKind::Job, 3, "", 0, 0, 0}, "job\t3"},
        {{EventKind::Step, 0, "download", 0, 0, 0}, "step\t0\tdownload"},
        {{EventKind::Progress, 1, "", 4096, 262144, 1250}, "progress\t1\t4096\t262144\t1250"},
        {{EventKind::Ksn, 1, "FFFF9876543210E00003", 0, 0, 0}, "ksn\t1\tFFFF9876543210E00003"},
        {{EventKind::Note, 4, "Swipe a card", 0, 0, 0}, "note\t4\tSwipe a card"},
        {{EventKind::Passed, 2, "", 0, 0, 0}, "passed\t2"},
        {{EventKind::Failed, 0, "Line lost:\tC:\\dev\r\nagain", 0, 0, 0},
         "failed\t0\tLine lost:\\tC:\\\\dev\\r\\nagain"},
        {{EventKind::Stopped, 0, "Stopped on request", 0, 0, 0}, "stopped\t0\tStopped on request"},
        {{EventKind::Done, -1, "passed", 0, 0, 0}, "done\tpassed"},
        {{EventKind::Failed, 0, "", 0, 0, 0}, "failed\t0\t"},
    };
    return cases;
}

TEST(WorkerEvents, EachEventWritesItsLineAndReadsBackTheSame) {
    for (const EventCase& c : event_cases()) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(event_line(c.event), c.line + "\n");
        WorkerEvent read;
        // Every field is compared, also those the line does not carry, so the parser must leave
        // these at the values the row gives.
        ASSERT_TRUE(parse_event_line(c.line, read));
        EXPECT_EQ(read.kind, c.event.kind);
        EXPECT_EQ(read.index, c.event.index);
        EXPECT_EQ(read.text, c.event.text);
        EXPECT_EQ(read.done, c.event.done);
        EXPECT_EQ(read.total, c.event.total);
        EXPECT_EQ(read.elapsed_ms, c.event.elapsed_ms);
    }
}

TEST(WorkerEvents, MalformedLinesAreRefused) {
    // Numbers must be plain digits that fill the field: a sign, a trailing letter or a value too
    // big for 64 bits, like the one with twenty nines, is refused. So are missing or extra fields,
    // unknown escapes, a lone backslash at the end, and a word in other case or after a space.
    const std::vector<std::string> lines{
        "",
        "hello\t1",
        "job",
        "job\t",
        "job\t-1",
        "job\t3\t4",
        "job\t+3",
        "job\t3x",
        "step\t0",
        "step\tzero\tdownload",
        "progress\t0\t1\t2",
        "progress\t0\t1\t2\tlate",
        "progress\t0\t99999999999999999999\t2\t3",
        "note\t0\tbad escape \\x",
        "note\t0\ttrailing backslash\\",
        "passed\t0\textra",
        "done",
        "JOB\t3",
        " job\t3",
    };
    for (const std::string& line : lines) {
        WorkerEvent event;
        EXPECT_FALSE(parse_event_line(line, event)) << "\"" << line << "\"";
    }
}

TEST(WorkerEvents, ACrLfLineEndReadsAsTheLine) {
    WorkerEvent read;
    // Dropping the final "\r" loses nothing, since a CR that belongs to the text travels escaped.
    ASSERT_TRUE(parse_event_line("note\t2\tSwipe a card\r", read));
    EXPECT_EQ(read.text, "Swipe a card");
    ASSERT_TRUE(parse_event_line("job\t3\r", read));
    EXPECT_EQ(read.index, 3);
}

TEST(WorkerEvents, ATextWithEveryEscapedCharacterStaysOneLine) {
    // The text ends in a backslash followed by the letter n, which must not come back as a line
    // feed. Written out, the backslash is doubled, so the reader has to take escapes in pairs from
    // the left.
    WorkerEvent event{EventKind::Note, 7, "a\\b\tc\rd\ne\\n", 0, 0, 0};
    std::string line = event_line(event);
    ASSERT_EQ(line.back(), '\n');
    // The closing "\n" is taken off first, so the searches below look only inside the line.
    line.pop_back();
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    WorkerEvent read;
    ASSERT_TRUE(parse_event_line(line, read));
    EXPECT_EQ(read.text, event.text);
}

// Lines cut as they arrive, in pieces of any size; a line over the limit is dropped whole and
// told once, and the lines after it still come.
TEST(EventLineReader, CutsLinesAcrossPiecesAndDropsOverlongOnes) {
    // The limit counts the line without its "\n": exactly kMaxEventLineBytes is still delivered,
    // and one byte more is dropped.
    const std::string longest(kMaxEventLineBytes, 'a');
    const std::string over(kMaxEventLineBytes + 1, 'b');
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
        int overlong;
    };
    // In the second row "jo", "b\t" and "1\nrest" give "job\t1", while "rest" is held back because
    // its end has not come. In the row that is long without end, all pieces up to "c\n" belong to
    // one line and count as one overlong. Its cut at 5000 needs a limit of at least 4999 bytes, or
    // substr throws.
    const std::vector<Case> cases{
        {"two lines in one piece", {"job\t1\nstep\t0\tx\n"}, {"job\t1", "step\t0\tx"}, 0},
        {"a line in three pieces", {"jo", "b\t", "1\nrest"}, {"job\t1"}, 0},
        {"an empty line", {"\n"}, {""}, 0},
        {"the longest line taken",
         {longest.substr(0, 10), longest.substr(10) + "\n"},
         {longest},
         0},
        {"one over in one piece", {over + "\njob\t1\n"}, {"job\t1"}, 1},
        {"one over in pieces, without end for long",
         {over.substr(0, 5000), over.substr(5000), std::string(200000, 'c'), "c\nnext\n"},
         {"next"},
         1},
        {"two over", {over + "\n" + over + "\n"}, {}, 2},
    };
    for (const Case& c : cases) {
        // A reader carries an unfinished line from piece to piece, so each case needs its own.
        EventLineReader reader;
        std::vector<std::string> lines;
        int overlong = 0;
        for (const std::string& piece : c.pieces) {
            reader.take(
                piece, [&](std::string_view line) { lines.emplace_back(line); },
                [&] { ++overlong; });
        }
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(overlong, c.overlong) << c.name;
    }
}

}  // namespace
}  // namespace k40::station
