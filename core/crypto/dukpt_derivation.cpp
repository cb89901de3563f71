#include "crypto/dukpt_derivation.h"

#include <cstring>

#include "crypto/des_cipher.h"
#include "crypto/secure_wipe.h"
#include "trace/assertion.h"

namespace k40::crypto {
namespace {

// ANSI X9.24-1: the key-derivation mask (initial key and NRKGP) and the PIN-encryption variant.
constexpr uint8_t kDerivationMask[16] = {0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0, 0,
                                         0xC0, 0xC0, 0xC0, 0xC0, 0, 0, 0, 0};
constexpr uint8_t kPinVariantMask[16] = {0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0xFF};

void xor_into(uint8_t* target, const uint8_t* mask, int n) {
    for (int i = 0; i < n; ++i) {
        target[i] ^= mask[i];
    }
}

// One half of NRKGP: DES under the left half of @p key of (R XOR right half), XOR right half.
void nrkgp_half(const uint8_t* key, const uint8_t* ksn_register, uint8_t* out) {
    uint8_t in[8];
    std::memcpy(in, ksn_register, 8);
    xor_into(in, key + 8, 8);
    des_encrypt_block(std::span<const uint8_t, 8>(key, 8), in, std::span<uint8_t, 8>(out, 8));
    xor_into(out, key + 8, 8);
    secure_wipe(in, sizeof in);
}

uint64_t load_be64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

void store_be64(uint64_t v, uint8_t* p) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

}  // namespace

uint32_t split_ksn_counter(std::span<uint8_t, 10> ksn) {
    const uint32_t counter = (static_cast<uint32_t>(ksn[7] & 0x1F) << 16) |
                             (static_cast<uint32_t>(ksn[8]) << 8) | ksn[9];
    ksn[7] &= 0xE0;
    ksn[8] = 0;
    ksn[9] = 0;
    return counter;
}

// ANSI X9.24-1, non-reversible key generation process.
void nrkgp(std::span<uint8_t, 16> key, std::span<const uint8_t, 8> ksn_register) {
    uint8_t right[8];
    uint8_t left[8];
    uint8_t masked[16];
    WipeOnExit wipe_right(right, sizeof right);
    WipeOnExit wipe_left(left, sizeof left);
    WipeOnExit wipe_masked(masked, sizeof masked);
    nrkgp_half(key.data(), ksn_register.data(), right);
    std::memcpy(masked, key.data(), sizeof masked);
    xor_into(masked, kDerivationMask, 16);
    nrkgp_half(masked, ksn_register.data(), left);
    std::memcpy(key.data(), left, 8);
    std::memcpy(key.data() + 8, right, 8);
}

int32_t derive_current_key(std::span<const uint8_t, 16> initial_key, uint32_t counter,
                           std::span<const uint8_t, 10> base_ksn,
                           std::span<uint8_t, 16> transaction_key) {
    ASSERT_STOP_UNLESS((counter & ~kCounterMask) == 0, counter);
    // The KSN register is bytes 2-9 with the counter cleared; the counter's set bits are added
    // from the highest down, one NRKGP for each (ANSI X9.24-1, host-side derivation).
    uint64_t ksn_register = load_be64(base_ksn.data() + 2) & ~static_cast<uint64_t>(kCounterMask);
    std::memcpy(transaction_key.data(), initial_key.data(), kDukptKeySize);
    uint8_t register_bytes[8];
    for (uint32_t bit = 0x100000; bit != 0; bit >>= 1) {
        if ((counter & bit) != 0) {
            ksn_register |= bit;
            store_be64(ksn_register, register_bytes);
            nrkgp(transaction_key, register_bytes);
        }
    }
    xor_into(transaction_key.data(), kPinVariantMask, kDukptKeySize);
    return 0;
}

// ANSI X9.24-1, initial key: the left half under the BDK, the right half under the BDK XOR the
// derivation mask, both of KSN bytes 0-7.
int32_t derive_ipek(std::span<const uint8_t, 16> bdk, std::span<const uint8_t, 10> ksn,
                    std::span<uint8_t, 16> ipek) {
    uint8_t masked[16];
    WipeOnExit wipe(masked, sizeof masked);
    std::memcpy(ipek.data(), ksn.data(), 8);
    std::memcpy(ipek.data() + 8, ksn.data(), 8);
    encrypt_3des_block(bdk, std::span<uint8_t, 8>(ipek.data(), 8));
    std::memcpy(masked, bdk.data(), sizeof masked);
    xor_into(masked, kDerivationMask, 16);
    encrypt_3des_block(masked, std::span<uint8_t, 8>(ipek.data() + 8, 8));
    return 0;
}

}  // namespace k40::crypto
