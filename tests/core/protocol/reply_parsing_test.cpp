// Judging the printer's replies: receipts, done messages, NAK and track records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/transactions.h"
#include "vec_file.h"

namespace k40::protocol {
namespace {

using test::from_hex;

// Pairs the bytes received with whether they count as a receipt.
struct ShortCase {
    const char* reply;
    bool receipt;
};

// A receipt is C0 04 C1 at the start of the reply, after at most one 00. Whatever follows it is
// ignored, but two leading zeros, another code or a missing end byte are refused.
TEST(ReplyParsing, FrameReceiptIsJudgedOnTheBytesReceivedOnly) {
    const ShortCase cases[] = {
        {"00 C0 04 C1", true},
        {"C0 04 C1", true},
        {"C0 04 C1 00", true},
        {"00 C0 04 C1 C0 03 30 C1", true},
        {"00 C0 06 C1", false},
        {"C0 04", false},
        {"00 C0 04", false},
        {"00 00 C0 04 C1", false},
        {"", false},
        {"C0 15 C1", false},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> reply = from_hex(c.reply);
        // The buffer beyond the bytes received holds what a receipt would need: it must not count.
        std::vector<uint8_t> buffer = from_hex("00 C0 04 C1 00");
        // A reply longer than the five prepared bytes replaces them, as copying it in would run
        // past the end. A shorter one overwrites only the front: after "00 C0 04" the old C1 still
        // follows, so reading one byte too far would wrongly find a receipt.
        if (reply.size() > buffer.size()) {
            buffer = reply;
        } else {
            std::copy(reply.begin(), reply.end(), buffer.begin());
        }
        EXPECT_EQ(is_frame_receipt(buffer.data(), static_cast<int32_t>(reply.size())), c.receipt)
            << c.reply;
    }
}

// The last argument decides whether the 00 must be there. Both buffers hold four bytes and a whole
// C0 06 C1, so only the position of the message differs.
TEST(ReplyParsing, LeadingZeroCanBeRequired) {
    const std::vector<uint8_t> with = from_hex("00 C0 06 C1");
    const std::vector<uint8_t> without = from_hex("C0 06 C1 00");
    EXPECT_TRUE(begins_with_short_message(with.data(), 4, code::kAck, true));
    EXPECT_FALSE(begins_with_short_message(without.data(), 4, code::kAck, true));
    EXPECT_TRUE(begins_with_short_message(without.data(), 4, code::kAck, false));
}

// Used by two tests with different meanings of result: a verdict for the done message scan, a
// position for the NAK search.
struct ScanCase {
    const char* reply;
    int32_t result;
};

// The result is 0 when a whole done message is found, 1 when the bytes so far are in order but
// hold none, and -1 when they cannot be used. 00, 0D and 0A may stand before a message; another
// stray byte such as 31 spoils the reply.
TEST(ReplyParsing, DoneMessageScan) {
    const ScanCase cases[] = {
        {"C0 03 30 C1", 0},
        {"0D 0A C0 03 31 C1", 0},  // the status byte is not judged
        {"00 C0 41 42 C1 C0 03 30 C1", 0},
        {"C0 41 42 C1", 1},  // a complete other message: read again
        {"00 0D 0A", 1},
        {"C0 41 42", -1},  // ends inside a message
        {"31 C0 03 30 C1", -1},
        {"C0 03 30", -1},  // done message not whole
        {"C0 03 30 C1 FF", 0},
        {"", -1},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> reply = from_hex(c.reply);
        EXPECT_EQ(scan_done_reply(static_cast<int32_t>(reply.size()), reply.data()), c.result)
            << c.reply;
    }
    // A negative count is refused with the same -1, even with no buffer.
    EXPECT_EQ(scan_done_reply(-1, nullptr), -1);
}

// The result is the index of the C0 that starts the NAK: 12 when it follows a whole 12-byte frame,
// 0 when it comes first. A NAK without its end byte gives -1.
TEST(ReplyParsing, NakIsFoundAnywhere) {
    const ScanCase cases[] = {
        {"C0 15 C1", 0},    {"C0 48 30 30 30 30 32 32 30 32 30 C1 C0 15 C1", 12},
        {"00 C0 15 C1", 1}, {"C0 15", -1},
        {"C0 16 C1", -1},   {"", -1},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> reply = from_hex(c.reply);
        EXPECT_EQ(find_nak(reply.data(), static_cast<int32_t>(reply.size())), c.result) << c.reply;
    }
}

// A length of -1 means that the track is absent, 0 that it is present but empty. Track texts are
// compared only for lengths above 0, and nullptr skips the comparison.
struct TrackCase {
    const char* what;
    std::string payload;
    int32_t result;
    int32_t lengths[3];
    const char* tracks[3];
};

// A record is the track digit, four length digits and the data: "10003ABC" is track 1 with 3
// bytes. The errors differ by cause: -5 for the track number, -6 for the length field and -7 for a
// record that does not fit. Tracks read before the bad record are kept.
TEST(ReplyParsing, TrackRecords) {
    // This record is complete in the payload, so only the 150-byte track buffer can be the reason
    // for refusing it. The next one fills that buffer exactly.
    const std::string long_record = std::string("10151").append(151, 'X');
    const std::string full_record = std::string("20150").append(150, 'Y');
    const TrackCase cases[] = {
        {"tracks 1 and 3", "10003ABC30002XY", 0, {3, -1, 2}, {"ABC", "", "XY"}},
        {"empty payload", "", 0, {-1, -1, -1}, {"", "", ""}},
        {"track twice keeps the last", "20001A20002BC", 0, {-1, 2, -1}, {"", "BC", ""}},
        {"empty track", "10000", 0, {0, -1, -1}, {"", "", ""}},
        {"all three", "10001A20001B30001C", 0, {1, 1, 1}, {"A", "B", "C"}},
        {"track number 4", "40001A", -5, {-1, -1, -1}, {"", "", ""}},
        {"track number 0 after a good one", "10001A00001B", -5, {1, -1, -1}, {"A", "", ""}},
        {"length not a digit", "100A1A", -6, {-1, -1, -1}, {"", "", ""}},
        {"length field cut short", "100", -6, {-1, -1, -1}, {"", "", ""}},
        {"record longer than the payload", "10005ABC", -7, {-1, -1, -1}, {"", "", ""}},
        {"record longer than a track buffer", long_record, -7, {-1, -1, -1}, {"", "", ""}},
        {"record as long as a track buffer", full_record, 0, {-1, 150, -1}, {"", nullptr, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MsrTrackResult result;
        // Fills the result with a pattern first, so that a length of -1 can only come from the
        // parser, even when the payload is empty.
        std::memset(&result, 0x5A, sizeof result);
        EXPECT_EQ(parse_track_records(reinterpret_cast<const uint8_t*>(c.payload.data()),
                                      static_cast<uint32_t>(c.payload.size()), result),
                  c.result);
        for (int t = 0; t < 3; ++t) {
            EXPECT_EQ(result.trackLength[t], c.lengths[t]) << "track " << t + 1;
            if (c.tracks[t] != nullptr && c.lengths[t] > 0) {
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.track[t]),
                                      static_cast<size_t>(c.lengths[t])),
                          c.tracks[t]);
            }
        }
    }
}

}  // namespace
}  // namespace k40::protocol
