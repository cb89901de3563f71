// DES and triple-DES: the fast table form against the standard's tables, the results against
// OpenSSL on random keys and blocks, the PKCS #5 padding judgement and the caller's-error stops.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "capture_streams.h"
#include "crypto/des_cipher.h"
#include "crypto/des_core.h"
#include "crypto/des_tables.h"
#include "openssl_des.h"
#include "vec_file.h"

namespace k40::crypto {
namespace {

using Bytes = std::vector<uint8_t>;
using test::openssl_ecb;
using test::random_bytes;
using test::to_hex;
namespace tables = des_tables;

// f(R, K) exactly as FIPS 46-3 writes it: E, XOR with the 48-bit key, S-boxes, P.
uint32_t reference_f(uint32_t right, uint64_t k48) {
    // The expansion turns the 32-bit half into 48 bits, which is why it can be combined directly
    // with the 48-bit round key.
    const uint64_t x = tables::permute(right, 32, tables::kE) ^ k48;
    uint64_t s = 0;
    for (int box = 0; box < 8; ++box) {
        // The shift starts at 42 for box 0, the top six bits, and falls by six to 0 for box 7.
        // Each box yields four bits that are pushed in from the right, so after eight boxes s
        // holds exactly 32 bits with box 0 at the top.
        s = (s << 4) | tables::sbox(box, static_cast<uint32_t>(x >> (42 - 6 * box)) & 0x3F);
    }
    return static_cast<uint32_t>(tables::permute(s, 32, tables::kP));
}

TEST(DesFastForm, MatchesTheStandardsPermutationsAndSBoxes) {
    // The fixed seed makes the sequence the same on each run, so a failure can be reproduced.
    std::mt19937_64 random(46);
    for (int i = 0; i < 2000; ++i) {
        const uint64_t x = random();
        // The upper 32 bits are the left half. The fast functions change both halves in place, so
        // the halves are loaded from x again before the final permutation is tried.
        uint32_t left = static_cast<uint32_t>(x >> 32);
        uint32_t right = static_cast<uint32_t>(x);
        des_initial_permutation(left, right);
        ASSERT_EQ((uint64_t{left} << 32) | right, tables::permute(x, 64, tables::kIp));
        left = static_cast<uint32_t>(x >> 32);
        right = static_cast<uint32_t>(x);
        des_final_permutation(left, right);
        ASSERT_EQ((uint64_t{left} << 32) | right, tables::permute(x, 64, tables::kFp));

        // The mask keeps 48 bits, the width of a round key.
        const uint64_t k48 = random() & 0xFFFFFFFFFFFFULL;
        const uint32_t r = static_cast<uint32_t>(random());
        // The fast form takes the round key in a split layout, while the reference takes the plain
        // 48-bit value. Both start from the same k48, so this checks the splitting together with
        // the round function.
        ASSERT_EQ(des_round_function(r, des_split_round_key(k48)), reference_f(r, k48));
    }
}

TEST(DesCrossCheck, AgreesWithOpenSslOnRandomKeysAndBlocks) {
    for (int i = 0; i < 300; ++i) {
        const Bytes key8 = random_bytes(8);
        const Bytes key16 = random_bytes(16);
        const Bytes key24 = random_bytes(24);
        const Bytes block = random_bytes(8);
        // The length runs through one to six blocks, 8 to 48 bytes: i = 0 gives 8, i = 5 gives 48,
        // and i = 6 starts again at 8.
        const Bytes blocks = random_bytes(8 * (1 + i % 6));

        Bytes out(8);
        des_encrypt_block(std::span<const uint8_t, 8>(key8.data(), 8),
                          std::span<const uint8_t, 8>(block.data(), 8),
                          std::span<uint8_t, 8>(out.data(), 8));
        ASSERT_EQ(to_hex(out), to_hex(test::openssl_des(key8, block))) << "DES";

        // Triple-DES encryption overwrites its input, so it works on a copy and block stays
        // available for OpenSSL.
        Bytes ede = block;
        EXPECT_EQ(encrypt_3des_block(std::span<const uint8_t, 16>(key16.data(), 16),
                                     std::span<uint8_t, 8>(ede.data(), 8)),
                  8);
        ASSERT_EQ(to_hex(ede), to_hex(openssl_ecb(key16, block, true))) << "2-key encryption";

        for (const Bytes* key : {&key16, &key24}) {
            // Decryption is in place too, so each key length starts from a fresh copy of the
            // ciphertext.
            Bytes data = blocks;
            const int32_t n = static_cast<int32_t>(data.size());
            EXPECT_EQ(
                decrypt_3des_ecb(data.data(), n, key->data(), static_cast<int32_t>(key->size())),
                n);
            ASSERT_EQ(to_hex(data), to_hex(openssl_ecb(*key, blocks, false)))
                << key->size() << "-byte key decryption";
        }
    }
}

// Two-key triple-DES encrypts with the first half, decrypts with the second and encrypts with the
// first again. With equal halves the first two steps cancel and one single-DES encryption remains.
TEST(TripleDes, EqualHalvesGiveSingleDes) {
    const Bytes half = random_bytes(8);
    Bytes key = half;
    key.insert(key.end(), half.begin(), half.end());
    const Bytes block = random_bytes(8);
    Bytes single(8);
    des_encrypt_block(std::span<const uint8_t, 8>(half.data(), 8),
                      std::span<const uint8_t, 8>(block.data(), 8),
                      std::span<uint8_t, 8>(single.data(), 8));
    Bytes triple = block;
    encrypt_3des_block(std::span<const uint8_t, 16>(key.data(), 16),
                       std::span<uint8_t, 8>(triple.data(), 8));
    EXPECT_EQ(to_hex(triple), to_hex(single));
    // At this point triple holds the ciphertext from above, so decrypting it must give back the
    // original block.
    decrypt_3des_ecb(triple.data(), 8, key.data(), 16);
    EXPECT_EQ(to_hex(triple), to_hex(block));
    // A length of zero is accepted here and returns 0; the inner padding function stops the
    // program on the same length.
    EXPECT_EQ(decrypt_3des_ecb(triple.data(), 0, key.data(), 16), 0);
}

// Padding cases: the plaintext is encrypted with OpenSSL, then judged after decryption.
struct PaddingCase {
    const char* name;
    const char* plain;  // hex
    int32_t inner;      // decrypt_3des_inner
    // The outer function reports both kinds of padding failure as -9, while the inner one
    // separates a last byte out of range (-9) from unequal padding bytes (-11).
    int32_t outer;      // decrypt_3des
    int inner_lines;    // error lines of decrypt_3des_inner
};

TEST(Pkcs5Padding, IsJudgedAfterDecryption) {
    // A good result is the length without the padding: eight bytes ending in five 05s give 8 - 5 =
    // 3, and a whole block of 08s gives 0. The last byte must be 1 to 8, so 00 and 09 give -9. In
    // the 04 03 03 case the last byte asks for three 03s but finds 04 among the last three, hence
    // -11.
    const PaddingCase cases[] = {
        {"last block all padding", "4142434445464748 0808080808080808", 8, 8, 0},
        {"one whole padding block", "0808080808080808", 0, 0, 0},
        {"five padding bytes", "4142430505050505", 3, 3, 0},
        {"one padding byte", "4142434445464701", 7, 7, 0},
        {"last byte 00", "4142434445464700", -9, -9, 1},
        {"last byte 09", "4142434445464709", -9, -9, 1},
        {"04 03 03: bytes differ", "4142434445040303", -11, -9, 0},
        {"08 not all eight", "4108080808080808", -11, -9, 0},
    };
    const Bytes key = random_bytes(16);
    for (const PaddingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes plain = test::from_hex(c.plain);
        // The plaintext already carries its padding bytes, good or bad, so its length must be a
        // multiple of eight. Padding added during encryption would hide the bytes being judged.
        const Bytes cipher = openssl_ecb(key, plain, true);
        const int32_t n = static_cast<int32_t>(cipher.size());
        const std::span<const uint8_t, 16> k(key.data(), 16);

        test::CaptureStreams inner_capture;
        Bytes buffer = cipher;
        EXPECT_EQ(decrypt_3des_inner(buffer.data(), n, k), c.inner);
        // The decrypted bytes are all still in the buffer, even for a bad result, so callers must
        // go by the returned length and not by the buffer's content.
        EXPECT_EQ(to_hex(buffer), to_hex(plain)) << "decrypted in place, padding left there";
        const std::string inner_error = inner_capture.error();
        EXPECT_EQ(std::count(inner_error.begin(), inner_error.end(), '\n'), c.inner_lines);
        // Only the out-of-range case logs a line inside the inner function; for -11 the inner
        // error text is expected to be empty.
        if (c.inner == -9) {
            const std::string line = ",error,padding_len=" + std::to_string(plain.back()) +
                                     ",crypt_len=" + std::to_string(n) + "\n";
            EXPECT_NE(inner_error.find("0:des_wrapper_mine.cpp,"), std::string::npos);
            EXPECT_NE(inner_error.find(line), std::string::npos) << inner_error;
        }

        test::CaptureStreams outer_capture;
        // The first call left plaintext in the buffer, so the ciphertext has to be restored before
        // the second.
        buffer = cipher;
        EXPECT_EQ(decrypt_3des(buffer.data(), n, k), c.outer);
        const std::string outer_error = outer_capture.error();
        // The outer function adds one line of its own to any inner failure: two lines for -9, one
        // for -11 and none on success.
        const int outer_lines = c.inner_lines + (c.inner < 0 ? 1 : 0);
        EXPECT_EQ(std::count(outer_error.begin(), outer_error.end(), '\n'), outer_lines);
        if (c.inner < 0) {
            EXPECT_NE(outer_error.find(",after decrypt_3des_inner error, plain_buf_len=" +
                                       std::to_string(c.inner) + "\n"),
                      std::string::npos)
                << outer_error;
        }
    }
}

using TripleDesDeathTest = testing::Test;

// EXPECT_EXIT runs each call in a child process, so the exit with status 255 does not end the test
// program itself.
TEST_F(TripleDesDeathTest, CallersErrorsStopTheProgram) {
    uint8_t buffer[16] = {};
    const uint8_t key[24] = {};
    const auto stops = testing::ExitedWithCode(255);
    const char* message = "Meet unexpect condition, program will exit.\n0:assert_mine.cpp,";
    // Seven is not a multiple of the eight-byte block.
    EXPECT_EXIT(decrypt_3des_ecb(buffer, 7, key, 16), stops, message);
    // The data length 8 is valid, as the decryption tests above show, so the key length is what is
    // refused; 16 and 24 are the lengths used there.
    EXPECT_EXIT(decrypt_3des_ecb(buffer, 8, key, 8), stops, ",VL=8");
    EXPECT_EXIT(decrypt_3des_inner(buffer, 0, std::span<const uint8_t, 16>(key, 16)), stops,
                "des_cipher.cpp,LN=[0-9]+,VL=0");
    EXPECT_EXIT(decrypt_3des_inner(buffer, 12, std::span<const uint8_t, 16>(key, 16)), stops,
                ",VL=12");
}

}  // namespace
}  // namespace k40::crypto
