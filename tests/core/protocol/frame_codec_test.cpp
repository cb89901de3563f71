// The frame format: encoding, decoding and checking, byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "capture_streams.h"
#include "protocol/frame_codec.h"
#include "vec_file.h"

namespace k40::protocol {
namespace {

using test::from_hex;
using test::to_hex;

// Builds into a buffer of the full frame size, because stuffing can double the bytes, and then
// cuts it to the length that build_frame returns.
std::vector<uint8_t> encode(uint8_t command, uint8_t sequence,
                            const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> buffer(kFrameBufferSize);
    const uint32_t n = build_frame(buffer.data(), command, sequence, payload.data(),
                                   static_cast<uint32_t>(payload.size()));
    buffer.resize(n);
    return buffer;
}

// The wire is a local copy that ends with this call, so a caller that needs the payload bytes
// passes payload and does not read them through frame.data afterwards. When decoding fails,
// payload is left as it was.
int32_t decode(std::vector<uint8_t> wire, CmdFrame& frame,
               std::vector<uint8_t>* payload = nullptr) {
    const int32_t result =
        corvane_cmd_decode_and_check(static_cast<uint32_t>(wire.size()), wire.data(), frame);
    if (payload != nullptr && result == 0) {
        payload->assign(frame.data, frame.data + frame.length);
    }
    return result;
}

// Each example is checked in both directions against the same wire bytes, so an encoder and a
// decoder that share a mistake cannot agree with each other unnoticed.
TEST(FrameCodec, WorkedExamplesEncodeAndDecodeByteForByte) {
    const auto sets = test::read_vec_file("frame_examples.vec");
    // Keeps a file with too few sets from passing with little or nothing checked.
    ASSERT_GE(sets.size(), 6U);
    for (const auto& set : sets) {
        SCOPED_TRACE(set.name);
        const uint8_t command = set.hex("Command").at(0);
        const uint8_t sequence = set.hex("Sequence").at(0);
        const std::vector<uint8_t> payload = set.hex("Payload");
        const std::vector<uint8_t> wire = set.hex("Wire");
        EXPECT_EQ(to_hex(encode(command, sequence, payload)), to_hex(wire));

        CmdFrame frame;
        std::vector<uint8_t> decoded;
        ASSERT_EQ(decode(wire, frame, &decoded), 0);
        EXPECT_EQ(frame.command, command);
        EXPECT_EQ(frame.sequence, sequence);
        EXPECT_EQ(frame.length, payload.size());
        EXPECT_EQ(to_hex(decoded), to_hex(payload));
    }
}

// The payload starts at the beginning of the buffer that receives the frame, so the encoder has to
// move it behind the header before writing there. The 12 bytes are the start byte, command,
// sequence, four length digits (0002), two payload bytes, two check bytes and the end byte.
TEST(FrameCodec, EncodeInPlaceOverwritesThePayloadBuffer) {
    std::vector<uint8_t> buffer(kFrameBufferSize);
    buffer[0] = 0x32;
    buffer[1] = 0x30;
    CmdFrame frame{0x48, '0', buffer.data(), 2};
    ASSERT_EQ(corvane_cmd_encode(frame), 12U);
    buffer.resize(12);
    EXPECT_EQ(to_hex(buffer), "C0 48 30 30 30 30 32 32 30 32 30 C1");
}

TEST(FrameCodec, WorstCaseStuffingOfTheLargestPayloads) {
    // 9999 bytes of C0: every payload byte doubles; check byte 1 is 0 (an even number of C0),
    // check byte 2 is C0 and doubles too. 7 + 2 * 9999 + 1 + 2 + 1 bytes, within the bound
    // 2 * (n + 8) + 2 = 20016 that the buffers are sized for.
    const std::vector<uint8_t> all_c0(kMaxPayload, 0xC0);
    const std::vector<uint8_t> wire = encode(0x44, '0', all_c0);
    EXPECT_EQ(wire.size(), 20009U);
    EXPECT_EQ(max_encoded_size(kMaxPayload), 20016U);
    // The first check byte is 00, the second is C0 written as the escape 7D and E0 (C0 with bit 20
    // flipped), and C1 ends the frame.
    EXPECT_EQ(to_hex({wire.end() - 4, wire.end()}), "00 7D E0 C1");

    // 10000 bytes: the thousands digit is ':', which the decoder refuses.
    const std::vector<uint8_t> block(kMaxBlockPayload, 0x7D);
    std::vector<uint8_t> big = encode(0x44, '0', block);
    EXPECT_LE(big.size(), kFrameBufferSize);
    EXPECT_EQ(to_hex({big.begin() + 3, big.begin() + 7}), "3A 30 30 30");
    test::CaptureStreams capture;
    CmdFrame frame;
    // The digit ':' makes the calculated length -1. The other number counts the bytes after
    // unstuffing: 7 + 10000 + 2 + 1 = 10010.
    EXPECT_EQ(decode(big, frame), -4);
    EXPECT_EQ(capture.error(), "CalcLen=-1,decodLen=10010\r\n");
}

// The fixed seed makes a failure repeatable. The sizes run from an empty payload to 9999, the
// largest that four decimal digits can state.
TEST(FrameCodec, RandomPayloadsSurviveTheRoundTrip) {
    std::mt19937 random(40);
    for (uint32_t n : {0U, 1U, 2U, 3U, 17U, 255U, 3500U, 9999U}) {
        std::vector<uint8_t> payload(n);
        for (auto& b : payload) {
            // Favour the bytes that need stuffing.
            const uint32_t r = random() % 8;
            b = r == 0 ? 0xC0 : r == 1 ? 0xC1 : r == 2 ? 0x7D : static_cast<uint8_t>(random());
        }
        CmdFrame frame;
        std::vector<uint8_t> decoded;
        ASSERT_EQ(decode(encode(0x9D, '7', payload), frame, &decoded), 0) << n;
        EXPECT_EQ(decoded, payload) << n;
    }
}

// In these rows -3 means that a check byte does not match and -4 that the block has no valid form
// or length. An empty error_line means that nothing may be written.
struct BadFrame {
    const char* what;
    const char* wire;
    int32_t result;
    const char* error_line;  // written to the error stream
};

// The length digits are read at fixed places, bytes 3 to 6. A leading 00 shifts the good frame by
// one, so 0000 is read instead of 0002 and CalcLen is 0. A second message leaves CalcLen at 2, but
// the block has 12 + 3 = 15 bytes.
TEST(FrameCodec, DamagedBlocksAreRefused) {
    const BadFrame cases[] = {
        {"leading 00 before a good frame", "00 C0 48 30 30 30 30 32 32 30 32 30 C1", -4,
         "CalcLen=0,decodLen=13\r\n"},
        {"a lone short message", "C0 04 C1", -4, "CalcLen=-1,decodLen=3\r\n"},
        {"length digit changed to another digit", "C0 48 30 30 30 30 33 32 30 32 30 C1", -4,
         "CalcLen=3,decodLen=12\r\n"},
        {"length digit not a digit", "C0 48 30 30 41 30 32 32 30 32 30 C1", -4,
         "CalcLen=-1,decodLen=12\r\n"},
        {"check byte 1 wrong", "C0 48 30 30 30 30 32 32 30 33 30 C1", -3, ""},
        {"check byte 2 wrong", "C0 48 30 30 30 30 32 32 30 32 31 C1", -3, ""},
        {"second message after the frame", "C0 48 30 30 30 30 32 32 30 32 30 C1 C0 06 C1", -4,
         "CalcLen=2,decodLen=15\r\n"},
        {"block ends inside an escape", "C0 48 30 30 30 31 41 41 00 7D", -4, ""},
        {"empty block", "", -4, "CalcLen=-1,decodLen=0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::CaptureStreams capture;
        CmdFrame frame;
        EXPECT_EQ(decode(from_hex(c.wire), frame), c.result);
        // A refused block must not leave a payload that a caller could use.
        EXPECT_EQ(frame.data, nullptr);
        EXPECT_EQ(frame.length, 0U);
        EXPECT_EQ(capture.error(), c.error_line);
    }
}

// No byte of this payload needs stuffing, so payload byte k stands at wire position 7 + k. Of the
// 48 flips two are skipped, both in bit 7: 40 becomes C0 and 41 becomes C1.
TEST(FrameCodec, EveryFlippedPayloadBitFailsTheCheck) {
    const std::vector<uint8_t> payload = {0x1B, 0x40, 0x41, 0x42, 0x0A, 0x55};
    const std::vector<uint8_t> wire = encode(0x44, '1', payload);
    for (size_t byte = 7; byte < 7 + payload.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> damaged = wire;
            damaged[byte] ^= static_cast<uint8_t>(1U << bit);
            if (damaged[byte] == kEscape || damaged[byte] == kFrameStart ||
                damaged[byte] == kFrameEnd) {
                continue;  // that would change the framing, not the payload
            }
            CmdFrame frame;
            EXPECT_EQ(decode(damaged, frame), -3) << "byte " << byte << " bit " << bit;
            EXPECT_EQ(frame.command, 0x44);  // command and sequence are kept on failure
            EXPECT_EQ(frame.sequence, '1');
        }
    }
}

}  // namespace
}  // namespace k40::protocol
