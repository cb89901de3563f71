// Key injection against the simulated printer: the request byte for byte, what the printer
// stores, and every check of the reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "capture_streams.h"
#include "keys/key_exchanges.h"
#include "keys/key_operations.h"
#include "protocol/link_state.h"
#include "replies.h"
#include "sim_fixture.h"
#include "vec_file.h"

namespace k40::keys {
namespace {

using Bytes = std::vector<uint8_t>;
using test::to_hex;

// kIpek is the initial key derived from kBdk under kKsn, so entering either one has to yield the
// same request, kInjectionWire. Changing the BDK or the KSN means working out kIpek, kIpekPart2
// and the wire bytes again, check bytes included.
constexpr const char* kBdk = "0123456789ABCDEFFEDCBA9876543210";
constexpr const char* kIpek = "6AC292FAA1315B4D858AB3A3D7D5933A";
constexpr const char* kPart1 = "11111111111111111111111111111111";
constexpr const char* kIpekPart2 = "7BD383EBB0204A5C949BA2B2C6C4822B";  // kIpek XOR kPart1
constexpr const char* kZero = "00000000000000000000000000000000";
constexpr const char* kKsn = "FFFF9876543210E00000";

// The request for KSN FFFF9876543210E00000 and initial key 6AC292FA...5933A, sequence '0': length
// "0029", payload 01 04 00, KSN, key, check bytes D8 57 (worked out by hand; nothing needs
// stuffing).
constexpr const char* kInjectionWire =
    "C0 9B 30 30 30 32 39 01 04 00 FF FF 98 76 54 32 10 E0 00 00 6A C2 92 FA A1 31 5B 4D 85 8A "
    "B3 A3 D7 D5 93 3A D8 57 C1";

// The tests enter key parts into task_, run set_dukpt_down() or dukpt_inject() against the
// simulated printer, and judge the result by the returned code, the bytes on the wire, the key the
// printer stored or the trace. setKeyParts() has to come before the exchange, as SetUp() provides
// the KSN but no key.
class KeyInjection : public test::SimFixture {
  protected:
    void SetUp() override {
        test::SimFixture::SetUp();
        reset_injection_ksn();
        task_.setKsn(kKsn);
    }

    Bytes storedKey() {
        Bytes key;
        // The key is copied out inside the callback, so no reference to the printer's state is
        // kept beyond it.
        sim().withState([&key](sim::PrinterState& state) {
            key.assign(state.keys.initialKey, state.keys.initialKey + 16);
        });
        return key;
    }

    // Replaces the printer's answer to 0x9B by a frame with @p command and @p payload.
    void answerWith(uint8_t command, Bytes payload) {
        // command and payload are captured by value because the handler runs after this function
        // has returned. The request's sequence is echoed, so that it gives no reason to refuse the
        // reply.
        sim().setFrameHandler(protocol::command::kKeyInject,
                              [command, payload](sim::PrinterSim&, sim::PrinterState&,
                                                 const sim::Request& r) -> sim::Reply {
                                  return {sim::frame_reply(command, r.sequence, payload)};
                              });
    }

    DukptTask task_;
};

TEST_F(KeyInjection, IpekGoesOutByteForByte) {
    task_.setKeyParts(kPart1, kIpekPart2, KeyInputType::Ipek);
    EXPECT_EQ(set_dukpt_down(port(), task_, KeyInputType::Ipek), 0);
    EXPECT_EQ(wire(), kInjectionWire);
    // The reply echoes sequence '0' and has length "0004" and payload 01 04 00 00. The two check
    // bytes are the XOR of the payload bytes at even and at odd positions: 01 ^ 00 = 01 and 04 ^
    // 00 = 04.
    EXPECT_EQ(replies(), "C0 9C 30 30 30 30 34 01 04 00 00 01 04 C1");
    EXPECT_EQ(to_hex(storedKey()), to_hex(test::from_hex(kIpek)));
}

TEST_F(KeyInjection, BdkSendsTheDerivedInitialKey) {
    task_.setKeyParts(kBdk, kZero, KeyInputType::Bdk);
    // The derivation takes place on the host: the BDK itself does not go out, and the printer
    // receives the same bytes for both input types.
    EXPECT_EQ(set_dukpt_down(port(), task_, KeyInputType::Bdk), 0);
    EXPECT_EQ(wire(), kInjectionWire);
}

TEST_F(KeyInjection, EqualPartsSendTheAllZeroKey) {
    task_.setKeyParts(kPart1, kPart1, KeyInputType::Ipek);
    EXPECT_EQ(set_dukpt_down(port(), task_, KeyInputType::Ipek), 0);
    EXPECT_EQ(to_hex(storedKey()), to_hex(Bytes(16, 0)));
}

TEST_F(KeyInjection, NoCopyOfTheKeyStaysInTheExchangeBuffer) {
    task_.setKeyParts(kIpek, kZero, KeyInputType::Ipek);
    ASSERT_EQ(set_dukpt_down(port(), task_, KeyInputType::Ipek), 0);
    const Bytes key = test::from_hex(kIpek);
    // This buffer outlives the exchange, so a key left in it would stay in memory after the
    // injection.
    const auto& buffer = protocol::exchangeBuffer;
    // The key is looked for in pieces of 4 bytes, at 0, 4, 8 and 12, so that a partly overwritten
    // copy is found too.
    for (size_t part = 0; part + 4 <= key.size(); part += 4) {
        EXPECT_EQ(
            std::search(buffer.begin(), buffer.end(), key.begin() + part, key.begin() + part + 4),
            buffer.end())
            << "key bytes " << part << ".." << part + 3 << " left in the exchange buffer";
    }
}

TEST_F(KeyInjection, EachReplyCheckHasItsCode) {
    struct Case {
        const char* name;
        uint8_t command;
        Bytes payload;
        int32_t result;
    };
    // A good answer is command 9C with four bytes: 01, 04, one that is ignored, and 00 for
    // accepted. Each row after the first breaks one of these properties, so its code can be tied
    // to one check.
    const Case cases[] = {
        {"accepted, byte 2 not examined", 0x9C, {0x01, 0x04, 0x77, 0x00}, 0},
        {"wrong command", 0x9D, {0x01, 0x04, 0x00, 0x00}, -86},
        {"five bytes", 0x9C, {0x01, 0x04, 0x00, 0x00, 0x00}, -81},
        {"three bytes", 0x9C, {0x01, 0x04, 0x00}, -81},
        {"byte 0 not 01", 0x9C, {0x02, 0x04, 0x00, 0x00}, -82},
        {"byte 1 not 04", 0x9C, {0x01, 0x05, 0x00, 0x00}, -83},
        {"refused", 0x9C, {0x01, 0x04, 0x00, 0x01}, -84},
    };
    task_.setKeyParts(kIpek, kZero, KeyInputType::Ipek);
    for (const Case& c : cases) {
        answerWith(c.command, c.payload);
        EXPECT_EQ(set_dukpt_down(port(), task_, KeyInputType::Ipek), c.result) << c.name;
    }
}

TEST_F(KeyInjection, DamagedReplyIsReportedOnTheErrorStream) {
    task_.setKeyParts(kIpek, kZero, KeyInputType::Ipek);
    sim().injectFault(sim::Fault::CorruptFrame);
    test::CaptureStreams capture;
    // The frame check's -3 goes to the trace, and set_dukpt_down() returns its own -7 for it. The
    // card read uses -5 in the same situation, so the codes of the two exchanges cannot be read
    // alike.
    EXPECT_EQ(set_dukpt_down(port(), task_, KeyInputType::Ipek), -7);
    EXPECT_NE(capture.error().find("0:MsrHostOnly.cpp,"), std::string::npos);
    EXPECT_NE(capture.error().find(",error, CorvaneCmdDecodeAndCheck return -3\n"),
              std::string::npos)
        << capture.error();
}

TEST_F(KeyInjection, RefusedKeyFailsTheInjectWithItsTraceLine) {
    task_.setKeyParts(kIpek, kZero, KeyInputType::Ipek);
    sim().injectFault(sim::Fault::RefuseKey);
    test::CaptureStreams capture;
    // dukpt_inject() replaces the detailed -84 by kKeyOperationFailed, which leaves the trace line
    // as the place to find the reason.
    EXPECT_EQ(dukpt_inject(task_, KeyInputType::Ipek), kKeyOperationFailed);
    EXPECT_NE(capture.error().find("0:K40EncryptApp.cpp,"), std::string::npos);
    EXPECT_NE(capture.error().find(",error, after setDukptDown, nRtn=-84\n"), std::string::npos)
        << capture.error();
    // The fault applies to one exchange: the same task and key go through on the next try.
    EXPECT_EQ(dukpt_inject(task_, KeyInputType::Ipek), 0);
    EXPECT_NE(capture.output().find(",setDukptDown succeed\n"), std::string::npos);
}

TEST_F(KeyInjection, NoReplyWithinFiveSeconds) {
    task_.setKeyParts(kIpek, kZero, KeyInputType::Ipek);
    sim().injectFault(sim::Fault::NoReply);
    // The steady clock is not moved by changes of the system time. The check below is a lower
    // limit, so this test takes at least five seconds.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(set_dukpt_down(port(), task_, KeyInputType::Ipek), -6);
    EXPECT_GE(test::elapsed_ms(start), 5000);
}

TEST_F(KeyInjection, SequenceIsSharedWithTextCommands) {
    task_.setKeyParts(kIpek, kZero, KeyInputType::Ipek);
    // Each round sends two requests, an injection and a text command, so six rounds give twelve
    // numbers: '0' to '9', then '0' and '1' again. With a separate count for each kind of request
    // the digits would come in equal pairs, 001122 and so on.
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(dukpt_inject(task_, KeyInputType::Ipek), 0);
        ASSERT_EQ(dukpt_enable(i % 2 == 0 ? "1" : "0"), 0);
    }
    std::string sequences;
    for (const sim::Request& r : sim().requests()) {
        sequences += static_cast<char>(r.sequence);
    }
    EXPECT_EQ(sequences, "012345678901");
}

}  // namespace
}  // namespace k40::keys
