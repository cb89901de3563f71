// The text command exchange against the simulated printer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture_streams.h"
#include "protocol/text_command.h"
#include "protocol/transactions.h"
#include "replies.h"
#include "sim_fixture.h"
#include "vec_file.h"

namespace k40::protocol {
namespace {

using sim::Fault;
using test::to_hex;

// Sends a command text to the simulated printer and checks the words, wire bytes and result codes
// that come back. The text goes in through the global cmdLineText and the words come out through
// cmdLineArgv, so each exchange overwrites the input of the one before. Results of zero or more
// count the words; negative ones are failures.
class TextCommand : public test::SimFixture {
  protected:
    int32_t exchange(const std::string& text) {
        std::strncpy(cmdLineText, text.c_str(), kCmdLineTextSize - 1);
        return cmd_line_like_trans(port(), cmdLineArgv);
    }
    std::vector<std::string> tokens(int32_t count) const {
        // A negative result code must not be used as an end offset, so a failed exchange gives an
        // empty list.
        return {cmdLineArgv, cmdLineArgv + (count > 0 ? count : 0)};
    }
};

TEST_F(TextCommand, SendsTheTextAndSplitsTheReply) {
    sim().withState([](sim::PrinterState& state) {
        state.textCommands["dukpt_enable"] = [](sim::PrinterState&, const std::string& text) {
            // The handler answers "?" to any other text, so a request damaged on its way would
            // change the words checked below.
            return text == "dukpt_enable 1" ? std::string(" enabled, ok\r\n") : std::string("?");
        };
    });
    const int32_t count = exchange("dukpt_enable 1");
    ASSERT_EQ(count, 2);
    EXPECT_EQ(tokens(count), (std::vector<std::string>{"enabled", "ok"}));
    // After the command byte 9D come the sequence digit 30 and the length as four decimal digits,
    // 30 30 31 34, which is "0014" for the 14 characters of the text.
    EXPECT_EQ(wire(), "C0 9D 30 30 30 31 34 64 75 6B 70 74 5F 65 6E 61 62 6C 65 20 31 33 02 C1");
    EXPECT_EQ(to_hex(sim().requests().at(0).payload),
              to_hex({'d', 'u', 'k', 'p', 't', '_', 'e', 'n', 'a', 'b', 'l', 'e', ' ', '1'}));
}

TEST_F(TextCommand, SequenceRunsFromZeroToNineThenZero) {
    std::string sequences;
    for (int i = 0; i < 11; ++i) {
        ASSERT_EQ(exchange("ver"), 1);
        EXPECT_STREQ(cmdLineArgv[0], "OK");
    }
    for (const auto& r : sim().requests()) {
        sequences += static_cast<char>(r.sequence);
    }
    EXPECT_EQ(sequences, "01234567890");
}

TEST_F(TextCommand, ReplyOfOnlySeparatorsGivesNoToken) {
    sim().setTextReply(" ,\r\n");
    EXPECT_EQ(exchange("ver"), 0);
    sim().setTextReply("");
    EXPECT_EQ(exchange("ver"), 0);
}

TEST_F(TextCommand, WrongCommandByteIsRefused) {
    sim().setFrameHandler(
        command::kText,
        [](sim::PrinterSim&, sim::PrinterState&, const sim::Request& r) -> sim::Reply {
            // The frame is well built and repeats the sequence of the request, which leaves the
            // command byte as the reason for the refusal.
            return {sim::frame_reply(0x9E, r.sequence, {'O', 'K'})};
        });
    EXPECT_EQ(exchange("ver"), -86);
}

TEST_F(TextCommand, DamagedReplyIsReportedOnTheErrorStream) {
    struct Case {
        Fault fault;
        const char* line;
    };
    const Case cases[] = {
        {Fault::CorruptFrame, "return -3\n"},
        {Fault::SplitReply, "return -4\n"},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps the error line of the first from satisfying the checks
        // of the second.
        test::CaptureStreams capture;
        sim().setTextReply("a longer reply text");
        sim().injectFault(c.fault);
        // Both kinds of damage give the caller the same -7. The decoder's own code, -3 or -4,
        // shows only in the error line.
        EXPECT_EQ(exchange("ver"), -7);
        const std::string error = capture.error();
        EXPECT_NE(error.find("0:cmdLineLikeHostOnly.cpp,"), std::string::npos) << error;
        EXPECT_NE(error.find(",error, CorvaneCmdDecodeAndCheck " + std::string(c.line)),
                  std::string::npos)
            << error;
        // Let the second half of a split reply pass before the next exchange.
        uint8_t rest[64];
        serial::com_read(port(), rest, sizeof rest, 500);
    }
}

TEST_F(TextCommand, NoReplyWithinFiveSeconds) {
    sim().injectFault(Fault::NoReply);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange("ver"), -6);
    EXPECT_GE(test::elapsed_ms(start), 5000);
}

}  // namespace
}  // namespace k40::protocol
