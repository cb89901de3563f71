// The published known answers of DES (FIPS 46-3), triple-DES (NIST SP 800-67) and DUKPT
// (ANSI X9.24-1), read from the data files, with the invariants each set must also meet.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "crypto/des_cipher.h"
#include "crypto/dukpt_derivation.h"
#include "vec_file.h"

namespace k40::crypto {
namespace {

using Bytes = std::vector<uint8_t>;
using test::to_hex;

Bytes repeat_key(const Bytes& key, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) {
        out.insert(out.end(), key.begin(), key.end());
    }
    return out;
}

// DES ignores the lowest bit of each key byte, so a key with these bits flipped, 0x01 becoming
// 0x00 for example, must give the same results. The key is taken by value, and the caller's copy
// stays as it was.
Bytes flip_parity(Bytes key) {
    for (uint8_t& b : key) {
        b ^= 0x01;
    }
    return key;
}

// Encrypts block by block without chaining. The input length must be a multiple of 8, since each
// pass takes a full 8 bytes, and the key must hold at least 8.
Bytes des_ecb(const Bytes& key, const Bytes& in) {
    Bytes out(in.size());
    for (size_t at = 0; at < in.size(); at += 8) {
        des_encrypt_block(std::span<const uint8_t, 8>(key.data(), 8),
                          std::span<const uint8_t, 8>(in.data() + at, 8),
                          std::span<uint8_t, 8>(out.data() + at, 8));
    }
    return out;
}

// The cipher call works in place, so the data is taken by value and the changed copy returned.
Bytes tdes_decrypt(const Bytes& key, Bytes data) {
    decrypt_3des_ecb(data.data(), static_cast<int32_t>(data.size()), key.data(),
                     static_cast<int32_t>(key.size()));
    return data;
}

void check_des(const test::VecSet& set) {
    const Bytes key = set.hex("Key");
    const Bytes in = set.hex("In");
    const Bytes out = set.hex("Out");
    // The size is asserted first because des_ecb takes 8 key bytes without looking at the length.
    ASSERT_EQ(key.size(), 8U);
    EXPECT_EQ(to_hex(des_ecb(key, in)), to_hex(out));
    EXPECT_EQ(to_hex(des_ecb(flip_parity(key), in)), to_hex(out)) << "parity bits must not count";
    // Triple-DES with K1 = K2 = K3 is single DES: decryption gives the plaintext back.
    EXPECT_EQ(to_hex(tdes_decrypt(repeat_key(key, 3), out)), to_hex(in));
    // A 16-byte key uses its first half again as the third key, so K K also comes down to single
    // DES.
    EXPECT_EQ(to_hex(tdes_decrypt(repeat_key(key, 2), out)), to_hex(in));
}

void check_tdes(const test::VecSet& set) {
    const Bytes key = set.hex("Key");
    ASSERT_EQ(key.size(), 24U);
    EXPECT_EQ(to_hex(tdes_decrypt(key, set.hex("Out"))), to_hex(set.hex("In")));
    EXPECT_EQ(to_hex(tdes_decrypt(flip_parity(key), set.hex("Out"))), to_hex(set.hex("In")));
}

// EXPECT is used because a fatal gtest assertion cannot stand in a function that returns a value.
// After a failure the caller still gets 16 bytes to compare.
Bytes ipek_of(const Bytes& bdk, const Bytes& ksn) {
    Bytes ipek(16);
    EXPECT_EQ(derive_ipek(std::span<const uint8_t, 16>(bdk.data(), 16),
                          std::span<const uint8_t, 10>(ksn.data(), 10),
                          std::span<uint8_t, 16>(ipek.data(), 16)),
              0);
    return ipek;
}

void check_initial_key(const test::VecSet& set) {
    const Bytes bdk = set.hex("BDK");
    Bytes ksn = set.hex("KSN");
    ASSERT_EQ(bdk.size(), 16U);
    ASSERT_EQ(ksn.size(), 10U);
    EXPECT_EQ(to_hex(ipek_of(bdk, ksn)), to_hex(set.hex("IPEK")));
    ksn[8] ^= 0x5A;  // bytes 8 and 9 are not part of the derivation
    ksn[9] ^= 0xA5;
    EXPECT_EQ(to_hex(ipek_of(bdk, ksn)), to_hex(set.hex("IPEK")));
}

void check_transaction_key(const test::VecSet& set, const Bytes& ipek) {
    Bytes base = set.hex("KSN");
    ASSERT_EQ(base.size(), 10U);
    // The counter call gets base as a writable span, and the same base then goes into the key
    // derivation, so these two calls must keep their order.
    const uint32_t counter = split_ksn_counter(std::span<uint8_t, 10>(base.data(), 10));
    Bytes key(16);
    ASSERT_EQ(derive_current_key(std::span<const uint8_t, 16>(ipek.data(), 16), counter,
                                 std::span<const uint8_t, 10>(base.data(), 10),
                                 std::span<uint8_t, 16>(key.data(), 16)),
              0);
    EXPECT_EQ(to_hex(key), to_hex(set.hex("PinKey")));
    // The PIN key is the published current key with bytes 7 and 15 inverted ...
    Bytes current = key;
    // XOR with 0xFF undoes itself, so inverting the same two bytes leads from the PIN key back to
    // the current key.
    current[7] ^= 0xFF;
    current[15] ^= 0xFF;
    EXPECT_EQ(to_hex(current), to_hex(set.hex("CurrentKey")));
    // ... and it encrypts the published PIN block to the published result.
    Bytes block = set.hex("PinBlock");
    encrypt_3des_block(std::span<const uint8_t, 16>(key.data(), 16),
                       std::span<uint8_t, 8>(block.data(), 8));
    EXPECT_EQ(to_hex(block), to_hex(set.hex("EncryptedPinBlock")));
}

// Runs the sets in file order. A fatal assertion inside a check function leaves only that
// function, so the loop goes on and the set still counts as checked.
TEST(PublishedVectors, ReproduceExactly) {
    int checked = 0;
    for (const test::VecSet& set : test::read_vec_file("des_fips46.vec")) {
        SCOPED_TRACE(set.name);
        check_des(set);
        ++checked;
    }
    for (const test::VecSet& set : test::read_vec_file("tdes_sp800_67.vec")) {
        SCOPED_TRACE(set.name);
        check_tdes(set);
        ++checked;
    }
    Bytes ipek;
    for (const test::VecSet& set : test::read_vec_file("dukpt_x9_24.vec")) {
        SCOPED_TRACE(set.name);
        if (set.has("BDK")) {
            check_initial_key(set);
            // The published key is kept, not the derived one, so a wrong initial key derivation
            // does not also fail the transaction key sets.
            ipek = set.hex("IPEK");
        } else {
            ASSERT_EQ(ipek.size(), 16U) << "the initial key set comes first";
            check_transaction_key(set, ipek);
        }
        ++checked;
    }
    // The total of 17 makes the test fail when a data file yields too few sets, instead of passing
    // with nothing checked.
    EXPECT_EQ(checked, 10 + 1 + 6);
}

}  // namespace
}  // namespace k40::crypto
