// DUKPT derivation against an independent derivation on OpenSSL's DES, the KSN counter, the key
// check value, the initial-key selection of the task, and the counter of the simulated printer.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "capture_streams.h"
#include "crypto/dukpt_derivation.h"
#include "crypto/key_check.h"
#include "key_handlers.h"
#include "keys/dukpt_task.h"
#include "keys/initial_key.h"
#include "openssl_des.h"
#include "printing/typed_text_error.h"
#include "vec_file.h"

namespace k40::crypto {
namespace {

using Bytes = std::vector<uint8_t>;
using test::to_hex;

// The first argument is taken by value and becomes the result, so the caller's bytes stay
// unchanged. The second must be at least as long as the first.
Bytes xor_bytes(Bytes a, const Bytes& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] ^= b[i];
    }
    return a;
}

// ANSI X9.24-1 written out again on OpenSSL's DES: for each set counter bit from the top, the
// register gains the bit and the key goes through the non-reversible key generation.
Bytes openssl_transaction_key(Bytes key, uint32_t counter, const Bytes& base_ksn) {
    const Bytes mask = test::from_hex("C0C0C0C000000000C0C0C0C000000000");
    // The first two of the ten KSN bytes are dropped, leaving the eight-byte block that DES needs.
    // The counter then lies in the last three bytes.
    Bytes reg(base_ksn.begin() + 2, base_ksn.end());
    // The loop visits the 21 counter bits from bit 20 down to bit 0. A clear bit changes neither
    // the register nor the key.
    for (uint32_t bit = 1U << 20; bit != 0; bit >>= 1) {
        if ((counter & bit) == 0) {
            continue;
        }
        // The bit is spread over three bytes, and the casts discard what belongs to another byte.
        // For 0x800 only reg[6] changes, gaining 08. Since the bits are only ever set here, the
        // base KSN must arrive with its counter bits cleared.
        reg[5] |= static_cast<uint8_t>(bit >> 16);
        reg[6] |= static_cast<uint8_t>(bit >> 8);
        reg[7] |= static_cast<uint8_t>(bit);
        // The register is XORed with the right key half, encrypted under the left half, and XORed
        // with the right half again.
        auto half = [&reg](const Bytes& k) {
            const Bytes left(k.begin(), k.begin() + 8);
            const Bytes right(k.begin() + 8, k.end());
            return xor_bytes(test::openssl_des(left, xor_bytes(reg, right)), right);
        };
        // Both new halves are computed from the old key, so key may be overwritten only after the
        // two calls. The right half uses the key as it stands, the left half the key XORed with
        // the mask.
        const Bytes right = half(key);
        const Bytes left = half(xor_bytes(key, mask));
        key = left;
        key.insert(key.end(), right.begin(), right.end());
    }
    // Flipping the last byte of each half applies the PIN variant. It comes after the loop because
    // it belongs to the final key and must not enter the derivation steps.
    key[7] ^= 0xFF;
    key[15] ^= 0xFF;
    return key;
}

Bytes derive(const Bytes& ikey, uint32_t counter, const Bytes& base) {
    Bytes key(16);
    derive_current_key(std::span<const uint8_t, 16>(ikey.data(), 16), counter,
                       std::span<const uint8_t, 10>(base.data(), 10),
                       std::span<uint8_t, 16>(key.data(), 16));
    return key;
}

TEST(Dukpt, AgreesWithAnIndependentDerivationOnOpenSsl) {
    // The values cover no bits, single bits and ten bits at different places, such as 0x7FE,
    // 0xFFC00 and 0x1FF800. The masked last entry is 0x155055, which has nine one bits instead of
    // the eleven of 0x155555.
    const uint32_t counters[] = {0,     1,       2,        3,        0x10,     0x7FE,
                                 0x800, 0xFFC00, 0x100000, 0x100001, 0x1FF800, 0x155555 & 0x1FF0FF};
    for (int round = 0; round < 4; ++round) {
        const Bytes ikey = test::random_bytes(16);
        Bytes base = test::random_bytes(10);
        // Called for its effect on the buffer: it clears the counter bits of the random KSN, and
        // the returned counter is not needed.
        split_ksn_counter(std::span<uint8_t, 10>(base.data(), 10));
        for (uint32_t counter : counters) {
            SCOPED_TRACE(counter);
            ASSERT_EQ(to_hex(derive(ikey, counter, base)),
                      to_hex(openssl_transaction_key(ikey, counter, base)));
        }
    }
}

// With no counter bit set there is no derivation step, so only the flipped bytes 7 and 15 separate
// the result from the initial key.
TEST(Dukpt, CounterZeroIsTheInitialKeyWithThePinVariant) {
    const Bytes ikey = test::random_bytes(16);
    Bytes expected = ikey;
    expected[7] ^= 0xFF;
    expected[15] ^= 0xFF;
    EXPECT_EQ(to_hex(derive(ikey, 0, Bytes(10, 0))), to_hex(expected));
}

TEST(Dukpt, SplitKsnCounterTakesTheLow21Bits) {
    struct Case {
        const char* ksn;
        uint32_t counter;
        const char* base;
    };
    // The counter is the low 21 bits, so it takes five bits of byte 7 and all of the last two
    // bytes. F0A55A splits into 10A55A for the counter and E00000 for the base: the top three bits
    // of F0 stay behind as E0.
    const Case cases[] = {
        {"FFFF9876543210E00001", 1, "FF FF 98 76 54 32 10 E0 00 00"},
        {"FFFF9876543210E00000", 0, "FF FF 98 76 54 32 10 E0 00 00"},
        {"FFFF9876543210F0A55A", 0x10A55A, "FF FF 98 76 54 32 10 E0 00 00"},
        {"00000000000000FFFFFF", 0x1FFFFF, "00 00 00 00 00 00 00 E0 00 00"},
    };
    for (const Case& c : cases) {
        Bytes ksn = test::from_hex(c.ksn);
        EXPECT_EQ(split_ksn_counter(std::span<uint8_t, 10>(ksn.data(), 10)), c.counter) << c.ksn;
        EXPECT_EQ(to_hex(ksn), c.base) << c.ksn;
    }
}

TEST(KeyCheckValue, IsTheStartOfTheEncryptedZeroBlock) {
    for (int i = 0; i < 20; ++i) {
        const Bytes key = test::random_bytes(16);
        Bytes kcv(3);
        key_check_value(std::span<const uint8_t, 16>(key.data(), 16),
                        std::span<uint8_t, 3>(kcv.data(), 3));
        const Bytes zero_block = test::openssl_ecb(key, Bytes(8, 0), true);
        // The check value is the first three of the eight encrypted bytes.
        EXPECT_EQ(to_hex(kcv), to_hex(Bytes(zero_block.begin(), zero_block.begin() + 3)));
    }
}

}  // namespace
}  // namespace k40::crypto

namespace k40::keys {
namespace {

using test::to_hex;
using Bytes = std::vector<uint8_t>;

constexpr const char* kBdk = "0123456789ABCDEFFEDCBA9876543210";
constexpr const char* kIpek = "6AC292FAA1315B4D858AB3A3D7D5933A";
// XOR with zeros changes nothing, so using this as the second part makes the task's key equal to
// the first part.
constexpr const char* kZeroPart = "00000000000000000000000000000000";

Bytes ikey_of(const DukptTask& task, const uint8_t* ksn, KeyInputType type) {
    Bytes ikey(16);
    EXPECT_EQ(generate_ikey(task, ksn, std::span<uint8_t, 16>(ikey.data(), 16), type), 0);
    return ikey;
}

TEST(DukptTask, KeyIsTheXorOfTheTwoParts) {
    DukptTask task;
    // The parts combine byte by byte: 11 XOR 7B gives 6A, the first byte of kIpek. The lower-case
    // digits show that both cases are read.
    ASSERT_TRUE(task.setKeyParts("11111111111111111111111111111111",
                                 "7b1adb77bcfe2bc12857860b010196af", KeyInputType::Bdk));
    EXPECT_EQ(to_hex(Bytes(task.key, task.key + 16)), to_hex(test::from_hex(kIpek)));
    EXPECT_EQ(task.inputType, KeyInputType::Bdk);
    // A second call replaces the earlier key and type, and two equal parts cancel to sixteen zero
    // bytes.
    ASSERT_TRUE(task.setKeyParts(kIpek, kIpek, KeyInputType::Ipek));
    EXPECT_EQ(to_hex(Bytes(task.key, task.key + 16)), to_hex(Bytes(16, 0)));
}

TEST(DukptTask, KsnFillsTheTaskAndTheInjectionKsn) {
    DukptTask task;
    ASSERT_TRUE(task.setKsn("ffff9876543210E00000"));
    EXPECT_EQ(to_hex(Bytes(task.ksn, task.ksn + 10)), "FF FF 98 76 54 32 10 E0 00 00");
    // setKsn also writes injectionKsn, which lives outside the task, so a later call on another
    // task would change it as well.
    EXPECT_EQ(to_hex(Bytes(injectionKsn, injectionKsn + 10)), "FF FF 98 76 54 32 10 E0 00 00");
}

TEST(DukptTask, MalformedTextThrows) {
    DukptTask task;
    // The length is right here but G is not a hex digit; in the next line the digits are valid but
    // the second part is too short.
    EXPECT_THROW(task.setKsn("FFFF9876543210E0000G"), printing::TypedTextError);
    EXPECT_THROW(task.setKeyParts(kBdk, "0123", KeyInputType::Ipek), printing::TypedTextError);
}

TEST(GenerateIkey, IpekIsTheEnteredKeyEvenWithAKsn) {
    DukptTask task;
    task.setKeyParts(kIpek, kZeroPart, KeyInputType::Ipek);
    const uint8_t other_ksn[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    test::CaptureStreams capture;
    EXPECT_EQ(to_hex(ikey_of(task, other_ksn, KeyInputType::Ipek)), to_hex(test::from_hex(kIpek)));
    EXPECT_EQ(to_hex(ikey_of(task, nullptr, KeyInputType::Ipek)), to_hex(test::from_hex(kIpek)));
    // With an entered initial key there is no derivation, and neither call may print the "Generate
    // IKEY" line.
    EXPECT_EQ(capture.all(), "");
}

TEST(GenerateIkey, BdkDerivesFromThePassedOrTheTasksKsn) {
    DukptTask task;
    task.setKeyParts(kBdk, kZeroPart, KeyInputType::Bdk);
    task.setKsn("FFFF9876543210E00000");
    test::CaptureStreams capture;
    // A null KSN selects the one stored in the task, so setKsn has to come first for this result.
    EXPECT_EQ(to_hex(ikey_of(task, nullptr, KeyInputType::Bdk)), to_hex(test::from_hex(kIpek)));
    // The output must be compared before the next call to ikey_of, which derives again while the
    // capture is still active.
    EXPECT_EQ(capture.output(), "Generate IKEY: 16 bytes:\r\n");
    // Byte 7 is C0 instead of E0. The changed bit lies just above the 21 counter bits, so this is
    // a different base KSN and must give a different key.
    const uint8_t other_ksn[10] = {0xFF, 0xFF, 0x98, 0x76, 0x54, 0x32, 0x10, 0xC0, 0, 0};
    EXPECT_NE(to_hex(ikey_of(task, other_ksn, KeyInputType::Bdk)), to_hex(test::from_hex(kIpek)));
}

using GenerateIkeyDeathTest = testing::Test;

TEST_F(GenerateIkeyDeathTest, TypeOtherThanTheTasksStops) {
    DukptTask task;
    // The task holds an Ipek while the call below asks for a Bdk. The requested type must equal
    // the task's, otherwise the program stops.
    task.setKeyParts(kBdk, kZeroPart, KeyInputType::Ipek);
    Bytes out(16);
    EXPECT_EXIT(
        generate_ikey(task, nullptr, std::span<uint8_t, 16>(out.data(), 16), KeyInputType::Bdk),
        testing::ExitedWithCode(255), "initial_key.cpp,LN=[0-9]+,VL=1");
    const uint8_t base[10] = {};
    // 0x200000 is 2097152, the first value that no longer fits in 21 bits.
    EXPECT_EXIT(crypto::derive_current_key(std::span<const uint8_t, 16>(out.data(), 16), 0x200000,
                                           base, std::span<uint8_t, 16>(out.data(), 16)),
                testing::ExitedWithCode(255), "dukpt_derivation.cpp,LN=[0-9]+,VL=2097152");
}

TEST(SimulatedCounter, SkipsValuesWithMoreThanTenOneBits) {
    struct Case {
        uint32_t from;
        uint32_t next;
    };
    // 0x7FE already has ten one bits and 0x7FF would have eleven, so the next value is 0x800.
    // After 0x1FF800, whose ten top bits are set, each larger 21-bit value has more than ten, so
    // the counter returns to 0.
    const Case cases[] = {
        {0, 1},         {1, 2},        {0x3FE, 0x3FF},       {0x7FE, 0x800},
        {0x3FF, 0x400}, {0x1FF800, 0}, {0x1FF7FE, 0x1FF800},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sim::next_dukpt_counter(c.from), c.next) << std::hex << c.from;
    }
    uint32_t counter = 0;
    int reads = 0;
    // Starting from 0, the loop ends when the counter wraps back to 0, so it counts the non-zero
    // values of one full round.
    while ((counter = sim::next_dukpt_counter(counter)) != 0) {
        ASSERT_LE(std::popcount(counter), 10);
        ++reads;
    }
    // Of the 2097152 values of 21 bits, exactly half have ten or fewer one bits, by symmetry with
    // those that have eleven or more. Leaving out zero gives 1048576 - 1.
    EXPECT_EQ(reads, 1048575);  // the sum of C(21, k) for k = 1 .. 10
}

}  // namespace
}  // namespace k40::keys
