// The device transactions against the simulated printer over a pseudo-terminal: wire bytes,
// result codes and the sequence counters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture_streams.h"
#include "protocol/transactions.h"
#include "replies.h"
#include "sim_fixture.h"
#include "vec_file.h"

namespace k40::protocol {
namespace {

using sim::Fault;
using sim::PrinterSim;
using sim::PrinterState;
using sim::Reply;
using sim::Request;
using test::elapsed_ms;
using test::from_hex;
using test::to_hex;
using Clock = std::chrono::steady_clock;

// A handler that answers every request with fixed bursts.
sim::RequestHandler answer(std::vector<std::string> bursts, uint32_t pause_ms = 0) {
    // The bursts are captured by value because the handler runs after answer() has returned. The
    // first burst has no pause and each later one has pause_ms: three bursts with 150 get 0, 150
    // and 150.
    return [bursts, pause_ms](PrinterSim&, PrinterState&, const Request&) {
        Reply reply;
        for (const auto& burst : bursts) {
            reply.push_back({from_hex(burst), reply.empty() ? 0 : pause_ms, false});
        }
        return reply;
    };
}

std::string frame_hex(uint8_t command, char sequence, const std::string& payload) {
    std::vector<uint8_t> buffer(kFrameBufferSize);
    const uint32_t n = build_frame(buffer.data(), command, static_cast<uint8_t>(sequence),
                                   reinterpret_cast<const uint8_t*>(payload.data()),
                                   static_cast<uint32_t>(payload.size()));
    // The buffer starts at full frame size, so it is cut to the length build_frame returned;
    // otherwise the unused tail would appear in the hex text.
    buffer.resize(n);
    return to_hex(buffer);
}

std::string join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) {
        // The condition groups as (out.empty() || p.empty()), so a space goes in only between two
        // non-empty parts: "C0", "" and "C1" give "C0 C1".
        out += out.empty() || p.empty() ? p : " " + p;
    }
    return out;
}

int32_t print(const std::string& text) {
    // The length comes from the string's size, so control bytes in the text are sent like any
    // others.
    return k40_print_text(static_cast<uint32_t>(text.size()),
                          reinterpret_cast<const uint8_t*>(text.data()), serial::sharedPort);
}

int32_t send_data(const std::string& text, bool advance) {
    return k40_print_text_trans(static_cast<uint32_t>(text.size()),
                                reinterpret_cast<const uint8_t*>(text.data()), serial::sharedPort,
                                advance);
}

// Runs each handshake test twice, with the simulator's leadingZero option off and on, because an
// acknowledgement may arrive with or without a 00 in front.
class Handshake : public test::SimFixture, public testing::WithParamInterface<bool> {
  protected:
    sim::SimOptions simOptions() const override {
        sim::SimOptions options;
        options.leadingZero = GetParam();
        return options;
    }
};

TEST_P(Handshake, EnqAndEotAreAcknowledgedWithOrWithoutLeadingZero) {
    // The counter starts at 7 here and at 4 below, so the zeros expected afterwards can only come
    // from the two handshakes.
    dataSeq = 7;
    EXPECT_EQ(k40_enq_trans(port()), 0);
    EXPECT_EQ(dataSeq, 0);
    dataSeq = 4;
    EXPECT_EQ(k40_eot_trans(port()), 0);
    EXPECT_EQ(dataSeq, 0);
    EXPECT_EQ(wire(), "C0 05 C1 C0 04 C1");
    EXPECT_EQ(replies(), GetParam() ? "00 C0 06 C1 00 C0 06 C1" : "C0 06 C1 C0 06 C1");
}

INSTANTIATE_TEST_SUITE_P(LeadingZero, Handshake, testing::Bool());

using Transactions = test::SimFixture;

TEST_F(Transactions, HandshakeRefusedOrIncomplete) {
    sim().setShortHandler(code::kEnq, answer({"C0 15 C1"}));
    EXPECT_EQ(k40_enq_trans(port()), -1);
    // The buffer still holds a whole ACK from before; only the two bytes received count.
    std::memcpy(exchangeBuffer.data(), from_hex("00 C0 06 C1").data(), 4);
    sim().setShortHandler(code::kEnq, answer({"00 C0"}));
    EXPECT_EQ(k40_enq_trans(port()), -1);
    // The same check for the form without a leading 00: C0 06 arrives over a stored C0 06 C1, and
    // the old C1 must not complete it.
    std::memcpy(exchangeBuffer.data(), from_hex("C0 06 C1").data(), 3);
    sim().setShortHandler(code::kEnq, answer({"C0 06"}));
    EXPECT_EQ(k40_enq_trans(port()), -1);
}

TEST_F(Transactions, HandshakeWithoutReplyFailsAfterTwoSeconds) {
    sim().injectFault(Fault::NoReply);
    const auto start = Clock::now();
    EXPECT_EQ(k40_eot_trans(port()), -1);
    EXPECT_GE(elapsed_ms(start), 2000);
    // The lower bound shows that the full time-out was waited, the upper one that no second wait
    // of two seconds followed.
    EXPECT_LT(elapsed_ms(start), 4000);
}

TEST_F(Transactions, PrintTextPutsExactlyTheFramesOnTheWireAndTheBytesOnPaper) {
    ASSERT_EQ(print("\x1b@Hello\r\n"), 0);
    // This comparison builds its expected frame with build_frame, so an error in that function
    // could hide here. The literal bytes in the next check do not depend on it.
    EXPECT_EQ(wire(),
              join({"C0 05 C1", frame_hex(command::kData, '0', "\x1b@Hello\r\n"), "C0 04 C1"}));
    EXPECT_EQ(wire(), "C0 05 C1 C0 44 30 30 30 30 39 1B 40 48 65 6C 6C 6F 0D 0A 5A 44 C1 C0 04 C1");
    // In order: the acknowledgement of ENQ, the receipt for the data frame, the done message with
    // status 30, and the acknowledgement of EOT.
    EXPECT_EQ(replies(), "00 C0 06 C1 00 C0 04 C1 C0 03 30 C1 00 C0 06 C1");
    const std::vector<uint8_t> paper = sim().paper();
    EXPECT_EQ(std::string(paper.begin(), paper.end()), "\x1b@Hello\r\n");
}

TEST_F(Transactions, DataFrameSequenceAdvancesWrapsAndRestartsAfterEnq) {
    ASSERT_EQ(k40_enq_trans(port()), 0);
    std::string sequences;
    // The flag decides whether the counter moves on for the next frame. The first send carries 0
    // and moves it to 1, the second carries 1 and leaves it there, so the third carries 1 again.
    // The twelfth send has wrapped to 0, and the next digit would be 1.
    const bool advance[] = {true, false, true, true, true, true,
                            true, true,  true, true, true, true};
    for (bool a : advance) {
        ASSERT_EQ(send_data("x", a), 0);
    }
    // Without this ENQ the last frame would carry 1; the final 0 in the expected string shows the
    // restart.
    ASSERT_EQ(k40_enq_trans(port()), 0);
    ASSERT_EQ(send_data("x", true), 0);
    for (const Request& r : sim().requests()) {
        // ENQ is logged as a request too but is no frame, so it is left out of the sequence text.
        if (r.isFrame) {
            sequences += static_cast<char>(r.sequence);
        }
    }
    // A repeat with the advance flag clear carries the digit the next new frame carries.
    EXPECT_EQ(sequences, "0112345678900");
}

TEST_F(Transactions, DoneMessageIsFoundAfterFillerAndOtherMessages) {
    struct Case {
        const char* what;
        std::vector<std::string> bursts;
        int32_t result;
    };
    // The first case ends with status 31 instead of 30 and still succeeds. CR and LF before the
    // done message are skipped, while a stray 31 in the same place gives -6. With no receipt at
    // all the result is -5.
    const Case cases[] = {
        {"receipt without 00, status not judged", {"C0 04 C1", "0D 0A C0 03 31 C1"}, 0},
        {"other message, then done in a later read",
         {"00 C0 04 C1", "C0 41 42 C1", "C0 03 30 C1"},
         0},
        {"read ends inside a message", {"00 C0 04 C1", "C0 41 42"}, -6},
        {"stray byte first", {"00 C0 04 C1", "31 C0 03 30 C1"}, -6},
        {"no receipt but a NAK", {"C0 15 C1"}, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The pause of 150 ms separates the bursts, so the receipt and the messages after it can
        // reach the code in different reads.
        sim().setFrameHandler(command::kData, answer(c.bursts, 150));
        EXPECT_EQ(send_data("A", true), c.result);
    }
}

TEST_F(Transactions, MissingReceiptIsTracedWithItsTimes) {
    test::CaptureStreams capture;
    sim().injectFault(Fault::NoReply);
    EXPECT_EQ(send_data("A", true), -5);
    const std::string trace = capture.trace();
    // rfind with position 0 can match only at the very start, so this checks that the trace begins
    // with the file name prefix.
    EXPECT_EQ(trace.rfind("0:K40_protocol.cpp,", 0), 0U) << trace;
    EXPECT_NE(trace.find(",tick,send_take,recv_take("), std::string::npos) << trace;
}

TEST_F(Transactions, PrintTextResultCodes) {
    struct Case {
        const char* what;
        Fault enq_fault;
        bool fail_data;
        bool fail_eot;
        int32_t result;
        const char* wire;  // what must have been sent
    };
    const std::string data = frame_hex(command::kData, '0', "A");
    // A refused EOT decides the result: when data and EOT both fail the print returns -6, not the
    // -9 of failed data alone. EOT is sent even after failed data, but nothing follows an
    // unanswered ENQ.
    const Case cases[] = {
        {"data refused, EOT still sent", Fault::Nak, true, false, -9, "C0 05 C1 DATA C0 04 C1"},
        {"EOT refused", Fault::Nak, false, true, -6, "C0 05 C1 DATA C0 04 C1"},
        {"data and EOT refused", Fault::Nak, true, true, -6, "C0 05 C1 DATA C0 04 C1"},
        {"ENQ unanswered: nothing else sent", Fault::NoReply, false, false, -2, "C0 05 C1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The wire text is compared as a whole, so the bytes of earlier cases have to go first.
        sim().clearLogs();
        // Only NoReply is acted on. Fault::Nak in the other rows is never injected and just means
        // that ENQ is answered normally.
        if (c.enq_fault == Fault::NoReply) {
            sim().injectFault(Fault::NoReply);
        }
        // The failing variant sends a proper receipt and then a stray 31 in place of the done
        // message, so the data step fails after its receipt.
        sim().setFrameHandler(command::kData, c.fail_data
                                                  ? answer({"00 C0 04 C1", "31"}, 150)
                                                  : answer({"00 C0 04 C1", "C0 03 30 C1"}, 150));
        sim().setShortHandler(code::kEot,
                              c.fail_eot ? answer({"C0 15 C1"}) : answer({"00 C0 06 C1"}));
        dataSeq = 0;
        EXPECT_EQ(print("A"), c.result);
        std::string expected = c.wire;
        const size_t at = expected.find("DATA");
        // The row in which ENQ goes unanswered has no DATA placeholder and is compared as written.
        if (at != std::string::npos) {
            expected.replace(at, 4, data);
        }
        EXPECT_EQ(wire(), expected);
    }
}

TEST_F(Transactions, OverlongPayloadsAreRefusedBeforeAnythingIsSent) {
    const std::vector<uint8_t> big(10001, 0x41);
    EXPECT_EQ(k40_print_text_trans(10001, big.data(), port(), true), kPayloadTooLong);
    // The print call already refuses 10000 bytes, with the same -9 as failed data. The empty wire
    // below shows that not even ENQ went out.
    EXPECT_EQ(k40_print_text(10000, big.data(), port()), -9);
    EXPECT_EQ(wire(), "");
}

TEST_F(Transactions, CardReadReturnsTheTracksAndCountsItsSequence) {
    // All eleven swipes are queued before the first read, one for each read below. Eleven is the
    // smallest number that shows the digit returning to 0 after 9.
    for (int i = 0; i < 11; ++i) {
        sim::Swipe swipe;
        ASSERT_TRUE(sim::parse_swipe_line("%B4111111111111111^DOE/JOHN^2512?||;123=45?", swipe));
        sim().queueSwipe(swipe);
    }
    std::string sequences;
    for (int i = 0; i < 11; ++i) {
        MsrTrackResult result;
        ASSERT_EQ(k40_read_msr(result), 0);
        // The first track counts its start and end marks: "%B" 2, the number 16, "^" 1, "DOE/JOHN"
        // 8, "^" 1, "2512" 4 and "?" 1 make 33. The second is empty in the swipe line and is
        // reported as absent, -1.
        EXPECT_EQ(result.trackLength[0], 33);
        EXPECT_EQ(result.trackLength[1], -1);
        EXPECT_EQ(result.trackLength[2], 8);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(result.track[2]), 8), ";123=45?");
    }
    for (const Request& r : sim().requests()) {
        sequences += static_cast<char>(r.sequence);
    }
    EXPECT_EQ(sequences, "01234567890");
    // After 48 come the sequence digit 30, the length 30 30 30 32 for two bytes, and the payload
    // 32 30. Two more bytes stand before the closing C1, so a frame is its payload plus ten bytes,
    // here 12.
    EXPECT_EQ(to_hex(sim().requests().front().wire), "C0 48 30 30 30 30 32 32 30 32 30 C1");
}

TEST_F(Transactions, CardReadFailures) {
    struct Case {
        const char* what;
        const char* swipe;
        Fault fault;
        bool armed;
        int32_t result;
    };
    const Case cases[] = {
        {"card not readable", "FAIL", Fault::Nak, false, -63},
        {"printer refuses the read", "A|B|C", Fault::Nak, true, -63},
        {"damaged card data frame", "A|B|C", Fault::CorruptFrame, true, -7},
        {"card data split by a pause", "ABCDEFGH|B|C", Fault::SplitReply, true, -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Swipe swipe;
        ASSERT_TRUE(sim::parse_swipe_line(c.swipe, swipe));
        sim().queueSwipe(swipe);
        // The fault column counts only in armed rows. The unreadable card fails through its "FAIL"
        // swipe line alone, with the same -63 as a refused read.
        if (c.armed) {
            sim().injectFault(c.fault);
        }
        MsrTrackResult result;
        EXPECT_EQ(k40_read_msr(result), c.result);
    }
}

TEST_F(Transactions, CardDataFollowedByNakOrBadRecordsFails) {
    // This payload and the one below differ only in their first character, 1 against 4. Here the
    // NAK behind the card data in the same burst turns the read into -63; there the records
    // themselves are rejected with -7.
    const std::string records_frame = frame_hex(command::kCardRead, '0', "10001A");
    sim().setFrameHandler(command::kCardRead,
                          answer({"00 C0 04 C1", records_frame + " C0 15 C1"}, 150));
    MsrTrackResult result;
    EXPECT_EQ(k40_read_msr(result), -63);
    sim().setFrameHandler(
        command::kCardRead,
        answer({"00 C0 04 C1", frame_hex(command::kCardRead, '1', "40001A")}, 150));
    EXPECT_EQ(k40_read_msr(result), -7);
}

TEST_F(Transactions, CardReadWithoutReceiptGivesUpAfterFiveSeconds) {
    sim().injectFault(Fault::NoReply);
    MsrTrackResult result;
    const auto start = Clock::now();
    EXPECT_EQ(k40_read_msr(result), -5);
    EXPECT_GE(elapsed_ms(start), 5000);
}

// The printer's side hangs up when the data frame arrives: the print fails, and every exchange
// after it ends at once instead of waiting out its time-outs (2 s, 5 s and 50 s).
TEST_F(Transactions, LostLineEndsEveryExchangeAtOnce) {
    // The print's ENQ is the first request and its data frame the second, so the line drops after
    // a successful handshake. The result is -6, the code of a failed EOT, as in the table of print
    // results.
    sim().hangUpAt(2);
    EXPECT_EQ(print("Hello"), -6);
    EXPECT_TRUE(sim().hungUp());
    EXPECT_FALSE(serial::com_line_lost(port()).empty());
    const auto start = Clock::now();
    MsrTrackResult result;
    EXPECT_EQ(k40_enq_trans(port()), -1);
    EXPECT_EQ(send_data("A", true), -5);
    EXPECT_EQ(k40_read_msr(result), -5);
    // One missing receipt on a working line takes five seconds by itself, so three exchanges
    // within that time cannot have waited it out.
    EXPECT_LT(elapsed_ms(start), 5000);
}

TEST_F(Transactions, NoPortMeansNoExchange) {
    // send_data and k40_read_msr work on the shared port and take none as an argument, so the
    // global has to be cleared as well.
    serial::sharedPort = serial::INVALID_PORT;
    MsrTrackResult result;
    EXPECT_EQ(k40_enq_trans(serial::INVALID_PORT), -1);
    EXPECT_EQ(send_data("A", true), -5);
    EXPECT_EQ(k40_read_msr(result), -5);
    EXPECT_EQ(wire(), "");
}

}  // namespace
}  // namespace k40::protocol
