// Decoding of DUKPT card read replies: tracks, clear fields, and every failure code, on replies
// built by the simulated printer's encoder and then damaged on purpose.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "capture_streams.h"
#include "crypto/des_cipher.h"
#include "crypto/dukpt_derivation.h"
#include "key_handlers.h"
#include "keys/key_exchanges.h"
#include "protocol/frame_codec.h"
#include "replies.h"
#include "vec_file.h"

namespace k40::keys {
namespace {

using Bytes = std::vector<uint8_t>;
using protocol::MsrTrackResult;

// kIpek is the initial key that kBdk derives to under kBaseKsn, so a new BDK or KSN calls for a
// new kIpek. Key parts are combined by XOR, and kZero as the second part leaves the first one
// unchanged as the key.
constexpr const char* kBdk = "0123456789ABCDEFFEDCBA9876543210";
constexpr const char* kIpek = "6AC292FAA1315B4D858AB3A3D7D5933A";
constexpr const char* kZero = "00000000000000000000000000000000";
constexpr const char* kBaseKsn = "FFFF9876543210E00000";
const std::string kTrack1 = "%B4012345678909^DOE/JANE^2512101?";
const std::string kTrack2 = ";4012345678909=2512101?";
const std::string kTrack3 = ";011234567890123=724724000000000?";

// keys_ feeds the simulated encoder and task_ the decoder under test; both start from the same
// initial key and KSN, so an undamaged reply decodes with 0. A test builds a reply with payload(),
// may damage its bytes, and hands it to decode(), which puts an intact frame around it and fills
// result_. Codes seen through decode() therefore come from the contents of the payload, not from
// the framing.
class DukptDecode : public testing::Test {
  public:
    void SetUp() override {
        task_.setKeyParts(kIpek, kZero, KeyInputType::Ipek);
        task_.setKsn(kBaseKsn);
        const Bytes base = test::from_hex(kBaseKsn);
        const Bytes ipek = test::from_hex(kIpek);
        std::memcpy(keys_.baseKsn, base.data(), 10);
        std::memcpy(keys_.initialKey, ipek.data(), 16);
        // The fill makes fields that the decoder leaves alone recognisable: an empty track must
        // have its length set to 0, and a write beyond a buffer changes a 5A byte.
        std::memset(&result_, 0x5A, sizeof result_);
    }

    static sim::Swipe swipe(bool t1, bool t2, bool t3) {
        sim::Swipe s;
        s.tracks[0] = t1 ? std::optional<std::string>(kTrack1) : std::nullopt;
        s.tracks[1] = t2 ? std::optional<std::string>(kTrack2) : std::nullopt;
        s.tracks[2] = t3 ? std::optional<std::string>(kTrack3) : std::nullopt;
        return s;
    }

    Bytes payload(uint32_t counter, const sim::Swipe& s) const {
        return sim::dukpt_read_payload(keys_, counter, s);
    }

    int32_t decode(const Bytes& reply_payload) {
        // The frame is built in a fresh buffer, so the caller's payload stays as it was and can be
        // decoded again with another key.
        Bytes wire = sim::frame_reply(protocol::command::kCardRead, '0', reply_payload).bytes;
        return convert_recv_dukpt_data_to_msr_result(wire.data(), static_cast<int32_t>(wire.size()),
                                                     result_, task_, task_.inputType);
    }

    std::string track(int t) const {
        // Meaningful after decode() returned 0: a length that still holds the 5A fill is positive
        // as well and would pass the test below.
        const int32_t n = result_.trackLength[t];
        return n > 0 ? std::string(reinterpret_cast<const char*>(result_.track[t]), n) : "";
    }

    // Encrypted bytes of @p plain (a multiple of 8, padding included) under the key of @p counter.
    Bytes encrypt(uint32_t counter, Bytes plain) const {
        uint8_t key[16];
        crypto::derive_current_key(keys_.initialKey, counter, keys_.baseKsn, key);
        // Blocks are encrypted in place and independently, without chaining. The step of 8 needs a
        // whole number of blocks; otherwise the last span would reach past the end of the buffer.
        for (size_t at = 0; at < plain.size(); at += 8) {
            crypto::encrypt_3des_block(key, std::span<uint8_t, 8>(plain.data() + at, 8));
        }
        return plain;
    }

    DukptTask task_;
    sim::KeyState keys_;
    MsrTrackResult result_;
};

// The clear fields are card data: the trace names them with their sizes, never their bytes.
TEST_F(DukptDecode, TracksAreDecryptedAndTheClearFieldsTracedByHeaderOnly) {
    test::CaptureStreams capture;
    ASSERT_EQ(decode(payload(1, swipe(true, true, true))), 0);
    EXPECT_EQ(track(0), kTrack1);
    EXPECT_EQ(track(1), kTrack2);
    EXPECT_EQ(track(2), kTrack3);
    const std::string out = capture.output();
    // The KSN is traced with its counter bits cleared, which is why it ends in e0 00 00 although
    // the reply was made for counter 1; the counter follows separately as count=1.
    EXPECT_NE(out.find("ksn static recv 10 bytes:\r\nff ff 98 76 54 32 10 e0 00 00 "),
              std::string::npos)
        << out;
    // The headers are expected back to back: a hex dump of the key or of a field between two of
    // them would break the match.
    EXPECT_NE(out.find("count=1\r\nCURKEY 16 bytes:\r\nlast 4 card no 4 bytes:\r\n"
                       "name 26 bytes:\r\nexpire date 4 bytes:\r\n"),
              std::string::npos)
        << out;
    const std::string all = out + capture.error();
    // The last four card digits, the name and the expiry date are sought as text and as the hex
    // dump would write them, for example 38 39 30 39 for 8909.
    for (const char* data :
         {"8909", "38 39 30 39", "DOE/JANE", "44 4f 45", "2512", "32 35 31 32"}) {
        EXPECT_EQ(all.find(data), std::string::npos) << data << " in: " << all;
    }
}

TEST_F(DukptDecode, EmptyTracksInFiftyBytes) {
    const Bytes p = payload(7, swipe(false, false, false));
    // 3 leading bytes, 10 of KSN, 3 length bytes of zero and 34 clear bytes make 50.
    ASSERT_EQ(p.size(), 50U);
    EXPECT_EQ(decode(p), 0);
    EXPECT_EQ(result_.trackLength[0], 0);
    EXPECT_EQ(result_.trackLength[1], 0);
    EXPECT_EQ(result_.trackLength[2], 0);
}

TEST_F(DukptDecode, CounterWithBit20DecryptsWithBothInputTypes) {
    // The counter fills the low 21 bits of the KSN, so bit 20 falls into the byte that starts as
    // E0, and the KSN ends in F0 03 FF here. Taking the counter from the last two bytes alone
    // would lead to another key.
    const Bytes p = payload(0x100000 | 0x3FF, swipe(false, true, false));
    EXPECT_EQ(decode(p), 0);
    EXPECT_EQ(track(1), kTrack2);
    task_.setKeyParts(kBdk, kZero, KeyInputType::Bdk);
    // Without this, track 2 of the first decode would still be in result_ and could satisfy the
    // second check.
    std::memset(&result_, 0, sizeof result_);
    EXPECT_EQ(decode(p), 0);
    EXPECT_EQ(track(1), kTrack2);
}

// Each case damages the reply of a swipe with tracks 1 and 2 (counter 1); 13 is the position of
// the first length byte.
struct DamageCase {
    const char* name;
    // Gets the fixture as well, so that a case can make its own track data with encrypt().
    std::function<void(Bytes&, const DukptDecode&)> damage;
    int32_t result;
    // Whether the decoder is expected to get as far as tracing the clear fields before it gives
    // up.
    bool clear_fields_traced;
};

TEST_F(DukptDecode, DamagedRepliesGiveTheirCodes) {
    const Bytes good = payload(1, swipe(true, true, false));
    // Track 1 has 33 characters and is padded to 40 bytes, so l1 is 40 and the length byte of
    // track 2 is at 14 + 40 = 54.
    const size_t l1 = good[13];
    const size_t l2_at = 14 + l1;
    const DamageCase cases[] = {
        {"byte 0 not 02", [](Bytes& p, const DukptDecode&) { p[0] = 0x03; }, -21, false},
        {"byte 1 above 15", [](Bytes& p, const DukptDecode&) { p[1] = 16; }, -22, false},
        {"byte 2 not 04", [](Bytes& p, const DukptDecode&) { p[2] = 0x05; }, -23, false},
        {"payload of two bytes", [](Bytes& p, const DukptDecode&) { p.resize(2); }, -23, false},
        {"KSN cut short", [](Bytes& p, const DukptDecode&) { p.resize(9); }, -101, false},
        {"one byte longer", [](Bytes& p, const DukptDecode&) { p.push_back(0); }, -101, true},
        {"one byte shorter", [](Bytes& p, const DukptDecode&) { p.pop_back(); }, -101, false},
        {"L2 = 12",
         [l2_at](Bytes& p, const DukptDecode&) {
             // 12 is not a multiple of the 8-byte cipher block. The payload is cut to 54 + 1 + 12
             // + 1 + 34 = 102 bytes, which leaves room for the shorter track, one more length byte
             // and the clear fields.
             p[l2_at] = 12;
             p.resize(l2_at + 1 + 12 + 1 + 34, 0);
         },
         -13, false},
        {"track 1 one whole padding block",
         [](Bytes& p, const DukptDecode& f) {
             // Eight bytes of 08 are a block of padding alone, with no character left; an empty
             // track is announced by a length of 0 instead.
             const Bytes block = f.encrypt(1, Bytes(8, 0x08));
             Bytes out(p.begin(), p.begin() + 13);
             out.push_back(8);
             out.insert(out.end(), block.begin(), block.end());
             Bytes rest(36, ' ');  // empty tracks 2 and 3, then the 34 clear bytes
             rest[0] = 0;
             rest[1] = 0;
             out.insert(out.end(), rest.begin(), rest.end());
             p = out;
         },
         -12, false},
        {"track 1 announces 144 bytes, 40 follow",
         [](Bytes& p, const DukptDecode&) {
             // 144 is a whole number of blocks, so the length byte is plausible in itself; what is
             // wrong is that the payload ends 40 bytes later.
             p.resize(13);
             p.push_back(144);
             p.resize(p.size() + 40, 0xAA);
         },
         -101, false},
        {"track 1 of 152 bytes",
         [](Bytes& p, const DukptDecode& f) {
             // 19 blocks that end in valid padding, in a payload whose total of 13 + 1 + 152 + 2 +
             // 34 = 202 bytes adds up, so the size of the track is what remains to be refused.
             p.resize(13);
             p.push_back(152);
             const Bytes track = f.encrypt(1, Bytes(152, 0x08));
             p.insert(p.end(), track.begin(), track.end());
             p.insert(p.end(), {0, 0});
             p.resize(p.size() + 34, ' ');
         },
         -14, false},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes p = good;
        c.damage(p, *this);
        // Results of the case before must not show through, and the check made for -14 relies on
        // this fill.
        std::memset(&result_, 0x5A, sizeof result_);
        test::CaptureStreams capture;
        EXPECT_EQ(decode(p), c.result);
        const std::string out = capture.output();
        EXPECT_EQ(out.find("last 4 card no") != std::string::npos, c.clear_fields_traced) << out;
        if (c.result == -101) {
            EXPECT_NE(out.find("0:MsrHostOnly.cpp,"), std::string::npos);
            EXPECT_NE(out.find(",len not meet\r\n"), std::string::npos) << out;
        }
        if (c.result == -14) {
            // track[1] is the buffer behind track[0], so an overrun of the first would land here.
            EXPECT_EQ(result_.track[1][0], 0x5A) << "written past track 1's buffer";
        }
    }
}

TEST_F(DukptDecode, WrongKeyFailsOnTheFirstTrack) {
    // The BDK is entered as if it were an initial key and is used without derivation. The
    // decrypted bytes are then noise, and -12 is the code that bad padding gives.
    task_.setKeyParts(kBdk, kZero, KeyInputType::Ipek);
    EXPECT_EQ(decode(payload(1, swipe(true, false, false))), -12);
}

TEST_F(DukptDecode, DamagedFrameIsReportedWithTheDecodersCode) {
    Bytes wire =
        sim::frame_reply(protocol::command::kCardRead, '0', payload(1, swipe(false, false, false)))
            .bytes;
    // decode() cannot serve here, as it builds an intact frame itself. The frame check's -3
    // appears in the trace, while the caller gets -5.
    sim::corrupt_frame(wire);
    test::CaptureStreams capture;
    EXPECT_EQ(convert_recv_dukpt_data_to_msr_result(wire.data(), static_cast<int32_t>(wire.size()),
                                                    result_, task_, task_.inputType),
              -5);
    EXPECT_NE(capture.error().find(",CorvaneCmdDecodeAndCheck error, nRtn=-3\n"), std::string::npos)
        << capture.error();
}

}  // namespace
}  // namespace k40::keys
