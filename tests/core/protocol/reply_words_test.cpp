// Splitting a text reply into words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/link_state.h"
#include "protocol/reply_words.h"

namespace k40::protocol {
namespace {

// Puts a text into the shared exchangeBuffer, runs the splitter over it and copies the resulting
// words into strings. The splitter is handed nothing but argv, so the buffer carries the input.
// The tests compare words and counts, the limit of ten words, and the digit counter that
// reset_link_state() puts back to 0.
std::vector<std::string> split(const std::string& text, int& count) {
    // The copy below brings no terminator of its own. The zeros supply it and remove what a longer
    // earlier case left behind.
    exchangeBuffer.fill(0);
    std::memcpy(exchangeBuffer.data(), text.data(), text.size());
    char* argv[kMaxCmdLineTokens + 1] = {};
    count = cmd_line_like_split(argv);
    std::vector<std::string> tokens;
    for (int i = 0; i < count; ++i) {
        tokens.emplace_back(argv[i]);
    }
    return tokens;
}

struct SplitCase {
    std::string text;
    std::vector<std::string> tokens;
};

TEST(CmdLineSplit, SeparatorsAndTokens) {
    const SplitCase cases[] = {
        {"OK", {"OK"}},
        {" a, b\r\n", {"a", "b"}},
        {"dukpt_enable\t1", {"dukpt_enable", "1"}},
        {",,, \t\r\n", {}},
        {"", {}},
        {"a,,b", {"a", "b"}},
        {"one two three four five six seven eight nine ten",
         {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"}},
    };
    for (const auto& c : cases) {
        int count = 0;
        EXPECT_EQ(split(c.text, count), c.tokens) << c.text;
        EXPECT_EQ(count, static_cast<int>(c.tokens.size()));
    }
}

TEST(CmdLineSplit, TwelveWordsGiveTenTokensAndLeaveTheRest) {
    int count = 0;
    const std::vector<std::string> tokens = split("w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12", count);
    ASSERT_EQ(count, 10);
    // "w1 " to "w9 " take 9 * 3 = 27 bytes and "w10 " four more, so the eleventh word starts at
    // offset 31.
    EXPECT_EQ(tokens.back(), "w10");  // terminated at its separator
    // The eleventh and twelfth words are left as they were, separator included.
    EXPECT_STREQ(reinterpret_cast<const char*>(exchangeBuffer.data()) + 31, "w11 w12");
}

TEST(CmdLineSplit, TextSequenceRunsFromZeroToNineAndWraps) {
    reset_link_state();
    std::string seen;
    for (int i = 0; i < 12; ++i) {
        seen += next_text_seq();
    }
    EXPECT_EQ(seen, "012345678901");
}

}  // namespace
}  // namespace k40::protocol
