// The trace outputs named by the "Log" and "CommuLog" values.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_test_env.h"
#include "trace_sinks.h"

namespace k40::app {
namespace {

using test::TestEnvironment;

// Trace files are text files: on Windows their lines end in CR LF.
#ifdef _WIN32
constexpr const char* kLine = "line\r\n";
#else
constexpr const char* kLine = "line\n";
#endif

TEST(TraceSinks, TokensAreFilesCreatedOrEmptied) {
    TestEnvironment env;
    TestEnvironment::write("b.txt", "old content");
    std::vector<std::FILE*> sinks =
        open_sink_list(" a.txt, b.txt;;missing/c.txt\tconsole ; d.txt,");
    EXPECT_EQ(sinks.size(), 4u);  // the token in a missing folder is skipped
    for (std::FILE* sink : sinks) {
        std::fputs("line\n", sink);  // unbuffered: in the file at once
    }
    for (const char* name : {"a.txt", "b.txt", "console", "d.txt"}) {
        EXPECT_EQ(TestEnvironment::read(name), kLine) << name;
    }
    close_sink_list(sinks);
    EXPECT_TRUE(sinks.empty());
    EXPECT_TRUE(open_sink_list(" ,; \t").empty());
}

TEST(TraceSinks, FileWithDevInItsNameGetsNoEscapes) {
    TestEnvironment env;
    std::vector<std::FILE*> sinks = open_sink_list("devnotes.txt");
    ASSERT_EQ(sinks.size(), 1u);
    close_sink_list(sinks);
    EXPECT_EQ(TestEnvironment::read("devnotes.txt"), "");
}

}  // namespace
}  // namespace k40::app
