// End to end against the simulated printer: inject a key, switch encryption on, swipe, and the
// test read returns the clear tracks; the faults of the printer's reply; and no key material in
// anything the library writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "capture_streams.h"
#include "crypto/dukpt_derivation.h"
#include "keys/key_exchanges.h"
#include "keys/key_operations.h"
#include "protocol/link_state.h"
#include "sim_fixture.h"
#include "vec_file.h"

namespace k40::keys {
namespace {

using Bytes = std::vector<uint8_t>;

// The two parts XOR byte by byte to the key: 0F ^ 0E = 01, 1E ^ 3D = 23, and so on. The last test
// searches the trace for the parts as well as for the combined key.
constexpr const char* kBdkPart1 = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
constexpr const char* kBdkPart2 = "0E3D685BC2F1A497794A1F2CB586D3E0";  // XOR: the X9.24-1 BDK
// The low 21 bits are zero, so counting starts at 0 and the first read after an injection uses
// counter 1.
constexpr const char* kKsn = "FFFF9876543210E00000";
const std::string kTrack1 = "%B4012345678909^DOE/JANE^2512101?";
const std::string kTrack2 = ";4012345678909=2512101?";

// A typical test follows the order the printer needs: injectAndEnable() loads a key and switches
// encryption on, swipe() queues a card, and readForDisplay() sends the request and decrypts the
// reply. The printer and task_ each hold the key and the KSN, and the count that comes with the
// reply tells the host side which transaction key to derive.
class DukptReadEndToEnd : public test::SimFixture {
  protected:
    void SetUp() override {
        test::SimFixture::SetUp();
        task_.setKsn(kKsn);
    }

    // An ASSERT that fails here leaves this helper but not the calling test, which then goes on
    // with a printer that is not set up. The two exchanges use up two sequence numbers.
    void injectAndEnable(KeyInputType type) {
        ASSERT_TRUE(task_.setKeyParts(kBdkPart1, kBdkPart2, type));
        ASSERT_EQ(dukpt_inject(task_, type), 0);
        ASSERT_EQ(dukpt_enable("1"), 0);
    }

    void swipe(const std::string& t1, const std::string& t2) {
        // Track 3 stays unset, and the read reports it as an empty string of length 0. The card
        // has to be queued before the read, because the read call itself waits for the reply.
        sim::Swipe s;
        s.tracks[0] = t1;
        s.tracks[1] = t2;
        sim().queueSwipe(s);
    }

    bool readForDisplay(MsrDisplayBuffer& display) {
        // Cleared so that text left by an earlier read cannot pass for a new result.
        std::memset(&display, 0, sizeof display);
        return task_.readCardForDisplay(display);
    }

    DukptTask task_;
};

TEST_F(DukptReadEndToEnd, BothKeyTypesReadTheClearTracks) {
    // The combined parts serve under both types: as Ipek they are the initial key itself, as Bdk
    // the initial key is derived from them. A new injection starts the counter again, so count
    // runs 1, 2 in both rounds.
    for (KeyInputType type : {KeyInputType::Ipek, KeyInputType::Bdk}) {
        SCOPED_TRACE(static_cast<int>(type));
        injectAndEnable(type);
        for (int read = 1; read <= 2; ++read) {
            swipe(kTrack1, kTrack2);
            test::CaptureStreams capture;
            MsrDisplayBuffer display;
            ASSERT_TRUE(readForDisplay(display));
            EXPECT_STREQ(display.track[0], kTrack1.c_str());
            EXPECT_STREQ(display.track[1], kTrack2.c_str());
            EXPECT_STREQ(display.track[2], "");
            EXPECT_EQ(display.length[0], static_cast<int32_t>(kTrack1.size()));
            EXPECT_EQ(display.length[1], static_cast<int32_t>(kTrack2.size()));
            EXPECT_EQ(display.length[2], 0);
            const std::string out = capture.output();
            EXPECT_NE(out.find(",Please swipe card...\n"), std::string::npos);
            EXPECT_NE(out.find("count=" + std::to_string(read) + "\r\n"), std::string::npos)
                << "the printer's counter advances per read";
            EXPECT_NE(out.find("A track " + std::to_string(kTrack1.size()) + " bytes:\r\n"),
                      std::string::npos);
            EXPECT_NE(out.find("C track 0 bytes:\r\n"), std::string::npos);
            // The decrypted card data is the caller's to show: none of it in the trace.
            const std::string all = out + capture.error();
            // 34 30 31 32 33 34 is how the hex dump would write 401234, the start of the card
            // number.
            for (const char* data : {"4012345678909", "34 30 31 32 33 34", "DOE/JANE"}) {
                EXPECT_EQ(all.find(data), std::string::npos) << data << " in: " << all;
            }
        }
    }
}

TEST_F(DukptReadEndToEnd, RequestIsTheCardReadThirty) {
    injectAndEnable(KeyInputType::Ipek);
    // Drops the logged frames of the injection and the switch but leaves the sequence running,
    // hence the '2' (32) in the expected frame.
    sim().clearLogs();
    swipe(kTrack1, kTrack2);
    MsrDisplayBuffer display;
    ASSERT_TRUE(readForDisplay(display));
    // Third frame of textSeq (injection '0', switch '1'), payload "30".
    EXPECT_EQ(wire(), "C0 48 32 30 30 30 32 33 30 33 30 C1");
}

TEST_F(DukptReadEndToEnd, FaultsOfTheReplyFailTheRead) {
    struct Case {
        sim::Fault fault;
        const char* line;
    };
    // The text holds the decoder's own code. Towards the caller these codes are merged:
    // k40_read_msr_dukpt() turns them into -7, and the task into false with kKeyOperationFailed,
    // so the trace is where the cause can be told.
    const Case cases[] = {
        {sim::Fault::BadLength, "return -13\n"},    {sim::Fault::BadPadding, "return -12\n"},
        {sim::Fault::LongPayload, "return -101\n"}, {sim::Fault::ShortPayload, "return -101\n"},
        {sim::Fault::Nak, "return -5\n"},
    };
    injectAndEnable(KeyInputType::Bdk);
    for (const Case& c : cases) {
        sim().injectFault(c.fault);
        swipe(kTrack1, kTrack2);
        test::CaptureStreams capture;
        MsrDisplayBuffer display;
        EXPECT_FALSE(readForDisplay(display));
        EXPECT_EQ(task_.lastError, kKeyOperationFailed);
        const std::string error = capture.error();
        EXPECT_NE(error.find(",error, convertRecvDukptData2MsrResult " + std::string(c.line)),
                  std::string::npos)
            << error;
        EXPECT_NE(error.find(",error, after k40_read_msr_dukpt, nRtn=-7\n"), std::string::npos);
    }
}

TEST_F(DukptReadEndToEnd, TrackLongerThanItsBufferIsRefused) {
    injectAndEnable(KeyInputType::Ipek);
    // 160 characters need at least 160 encrypted bytes, more than the buffer of track 1 takes.
    swipe(std::string(160, 'A'), kTrack2);
    test::CaptureStreams capture;
    // Called directly because readCardForDisplay() reduces the -7 to false.
    EXPECT_EQ(k40_read_msr_dukpt(port(), protocol::msrTrackResult, task_, KeyInputType::Ipek), -7);
    EXPECT_NE(capture.error().find("convertRecvDukptData2MsrResult return -14\n"),
              std::string::npos);
}

TEST_F(DukptReadEndToEnd, EncryptionOffOrClosedPortFails) {
    injectAndEnable(KeyInputType::Ipek);
    // Switched off again after the injection: a key in the printer is not enough for an encrypted
    // read.
    ASSERT_EQ(dukpt_enable("0"), 0);
    swipe(kTrack1, kTrack2);
    MsrDisplayBuffer display;
    EXPECT_FALSE(readForDisplay(display));
    EXPECT_EQ(task_.lastError, kKeyOperationFailed);

    // Reset so that the check after the second read can tell an untouched value from the failure
    // above.
    task_.lastError = 0;
    // readCardForDisplay() takes no port argument and depends on this shared one, whereas
    // k40_read_msr_dukpt() is handed its port and answers an invalid one with -5.
    serial::sharedPort = serial::INVALID_PORT;
    EXPECT_FALSE(readForDisplay(display));
    EXPECT_EQ(task_.lastError, 0) << "a closed port leaves lastError alone";
    EXPECT_EQ(k40_read_msr_dukpt(serial::INVALID_PORT, protocol::msrTrackResult, task_,
                                 KeyInputType::Ipek),
              -5);
}

TEST_F(DukptReadEndToEnd, SwitchReportsTheReplysFirstWord) {
    test::CaptureStreams capture;
    // No key is injected first: the switch is accepted without one.
    EXPECT_EQ(dukpt_enable("1"), 0);
    EXPECT_NE(capture.output().find(",cmdLineLikeTrans succeed, result_argc=1,argv[0]=<OK>\n"),
              std::string::npos)
        << capture.output();
    // This is "dukpt_enable 1" in ASCII, with one blank before the argument.
    EXPECT_NE(wire().find("64 75 6B 70 74 5F 65 6E 61 62 6C 65 20 31"), std::string::npos);
    sim().setTextReply("");
    // With its own entry removed, the command is answered by the general text reply, which is
    // empty and so yields no word. A reply without a word counts as a failure.
    sim().withState([](sim::PrinterState& state) { state.textCommands.erase("dukpt_enable"); });
    EXPECT_EQ(dukpt_enable("1"), kKeyOperationFailed);
    EXPECT_NE(capture.error().find(",error, after cmdLineLikeTrans, result_argc=0\n"),
              std::string::npos);
}

// Every way a key's bytes could be written: upper- and lower-case hex, with and without blanks
// (the hex dump writes "%02x "), and the raw bytes.
std::vector<std::string> written_forms(const Bytes& key) {
    // The splits below need a 16-byte key: 8 bytes take 16 characters in plain hex and 24 with a
    // blank after each byte.
    std::string upper;
    std::string spaced;
    for (uint8_t b : key) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", b);
        upper += hex;
        spaced += std::string(hex) + " ";
    }
    std::string lower = upper;
    std::string lower_spaced = spaced;
    // Lower-casing changes no length, so the same split positions hold for both spellings.
    for (std::string* s : {&lower, &lower_spaced}) {
        std::transform(s->begin(), s->end(), s->begin(),
                       [](char c) { return static_cast<char>(std::tolower(c)); });
    }
    // Half a key is already too much to show.
    return {upper.substr(0, 16),
            upper.substr(16),
            lower.substr(0, 16),
            lower.substr(16),
            spaced.substr(0, 24),
            lower_spaced.substr(0, 24),
            spaced.substr(24),
            lower_spaced.substr(24),
            std::string(key.begin(), key.begin() + 8),
            std::string(key.begin() + 8, key.end())};
}

TEST_F(DukptReadEndToEnd, NoKeyMaterialReachesAnyTraceStream) {
    // Opened ahead of the injection, because the derivation of the initial key is traced there.
    test::CaptureStreams capture;
    injectAndEnable(KeyInputType::Bdk);
    swipe(kTrack1, kTrack2);
    MsrDisplayBuffer display;
    ASSERT_TRUE(readForDisplay(display));
    const std::string everything = capture.all();
    // These two lines prove that the stages which handle keys did write to the trace; on an empty
    // capture the searches below would find nothing and pass without meaning.
    ASSERT_NE(everything.find("Generate IKEY: 16 bytes:\r\n"), std::string::npos);
    ASSERT_NE(everything.find("CURKEY 16 bytes:\r\n"), std::string::npos);

    const Bytes bdk = test::from_hex("0123456789ABCDEFFEDCBA9876543210");
    const Bytes ipek = test::from_hex("6AC292FAA1315B4D858AB3A3D7D5933A");
    const Bytes base = test::from_hex(kKsn);
    Bytes transaction(16);
    // The read above was the first after the injection, so counter 1 gives the key that decrypted
    // its tracks.
    crypto::derive_current_key(std::span<const uint8_t, 16>(ipek.data(), 16), 1,
                               std::span<const uint8_t, 10>(base.data(), 10),
                               std::span<uint8_t, 16>(transaction.data(), 16));
    const Bytes keys[] = {bdk, ipek, transaction, test::from_hex(kBdkPart1),
                          test::from_hex(kBdkPart2)};
    for (const Bytes& key : keys) {
        for (const std::string& form : written_forms(key)) {
            EXPECT_EQ(everything.find(form), std::string::npos)
                << "key material \"" << form << "\" in the trace";
        }
    }
}

}  // namespace
}  // namespace k40::keys
