// Parsers of what the printer sends must stay inside their buffers whatever arrives. Run under
// the sanitizer build, any read or write past a buffer ends the test.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "capture_streams.h"
#include "protocol/frame_codec.h"
#include "protocol/reply_words.h"
#include "protocol/transactions.h"

namespace k40::protocol {
namespace {

// Random blocks, many of them near-frames: a good frame with a few bytes changed, cut or added.
std::vector<uint8_t> random_block(std::mt19937& random) {
    std::vector<uint8_t> payload(random() % 40);
    for (auto& b : payload) {
        const uint32_t r = random() % 6;
        b = r == 0   ? kFrameStart
            : r == 1 ? kFrameEnd
            : r == 2 ? kEscape
                     : static_cast<uint8_t>(random());
    }
    std::vector<uint8_t> block(kFrameBufferSize);
    block.resize(build_frame(block.data(), 0x48, '0', payload.data(),
                             static_cast<uint32_t>(payload.size())));
    switch (random() % 4) {
        case 0:
            block[random() % block.size()] = static_cast<uint8_t>(random());
            break;
        case 1:
            block.resize(random() % block.size());
            break;
        case 2:
            block.push_back(kEscape);
            break;
        default:
            break;
    }
    return block;
}

TEST(Robustness, DecoderAndTrackParserStayInsideTheirBuffers) {
    test::CaptureStreams quiet;  // the decoder reports bad lengths on the error stream
    std::mt19937 random(1040);
    int good = 0;
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> block = random_block(random);
        // The reply buffer of a card read is exactly this big; nothing lies beyond the data.
        std::vector<uint8_t> exact(block.begin(), block.end());
        CmdFrame frame;
        const int32_t result =
            corvane_cmd_decode_and_check(static_cast<uint32_t>(exact.size()), exact.data(), frame);
        ASSERT_TRUE(result == 0 || result == -3 || result == -4) << result;
        if (result == 0) {
            ++good;
            ASSERT_LE(frame.length + 10, block.size());
            MsrTrackResult tracks;
            const int32_t parsed = parse_track_records(frame.data, frame.length, tracks);
            ASSERT_TRUE(parsed == 0 || parsed == -5 || parsed == -6 || parsed == -7) << parsed;
            for (int32_t length : tracks.trackLength) {
                ASSERT_LE(length, 150);
            }
        }
        scan_done_reply(static_cast<int32_t>(block.size()), block.data());
        find_nak(block.data(), static_cast<int32_t>(block.size()));
        is_frame_receipt(block.data(), static_cast<int32_t>(block.size()));
    }
    EXPECT_GT(good, 1000);  // the cases reach the track parser too
}

TEST(Robustness, TrackRecordsWithAnyLengthFieldStayInside) {
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::vector<uint8_t> payload(random() % 400);
        for (auto& b : payload) {
            b = static_cast<uint8_t>(random() % 3 == 0 ? '1' + random() % 3 : '0' + random() % 10);
        }
        MsrTrackResult tracks;
        const int32_t parsed =
            parse_track_records(payload.data(), static_cast<uint32_t>(payload.size()), tracks);
        ASSERT_TRUE(parsed == 0 || parsed == -5 || parsed == -6 || parsed == -7) << parsed;
        for (int32_t length : tracks.trackLength) {
            ASSERT_GE(length, -1);  // -1: the track is absent
            ASSERT_LE(length, 150);
        }
    }
}

TEST(Robustness, SplitterStaysInsideTheExchangeBuffer) {
    // A reply that fills the whole buffer without a terminator.
    exchangeBuffer.fill('x');
    char* argv[kMaxCmdLineTokens + 1] = {};
    EXPECT_EQ(cmd_line_like_split(argv), 1);
    std::memset(exchangeBuffer.data(), ' ', kExchangeBufferSize);
    EXPECT_EQ(cmd_line_like_split(argv), 0);
}

}  // namespace
}  // namespace k40::protocol
