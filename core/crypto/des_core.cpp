#include "crypto/des_core.h"

#include <bit>

#include "crypto/des_tables.h"
#include "crypto/secure_wipe.h"

namespace k40::crypto {
namespace {

using des_tables::kSp;

uint32_t load_be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void store_be32(uint32_t v, uint8_t* p) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Exchanges the bits of @p a selected by (mask << shift) with the bits of @p b selected by mask.
void swap_masked(uint32_t& a, uint32_t& b, int shift, uint32_t mask) {
    const uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

uint32_t rotate28_left(uint32_t half, int n) {
    return ((half << n) | (half >> (28 - n))) & 0x0FFFFFFFU;
}

}  // namespace

DesRoundKey des_split_round_key(uint64_t k48) {
    const uint64_t split = des_tables::split_round_key(k48);
    return {static_cast<uint32_t>(split >> 32), static_cast<uint32_t>(split)};
}

// PC-1 and PC-2 as lookups of precomputed pieces (des_tables.h); the results equal the bitwise
// permutations of FIPS 46-3.
void des_key_schedule(std::span<const uint8_t, 8> key, DesSchedule& schedule) {
    uint64_t cd = 0;
    for (int i = 0; i < 8; ++i) {
        cd |= des_tables::kPc1Bytes[i][key[i]];
    }
    uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFFU;
    uint32_t d = static_cast<uint32_t>(cd) & 0x0FFFFFFFU;
    for (int round = 0; round < 16; ++round) {
        c = rotate28_left(c, des_tables::kShifts[round]);
        d = rotate28_left(d, des_tables::kShifts[round]);
        const uint64_t joined = (static_cast<uint64_t>(c) << 28) | d;
        uint64_t split = 0;
        for (int i = 0; i < 8; ++i) {
            split |= des_tables::kPc2Pieces[i][(joined >> (49 - 7 * i)) & 0x7F];
        }
        schedule.round[round] = {static_cast<uint32_t>(split >> 32), static_cast<uint32_t>(split)};
    }
    secure_wipe(&cd, sizeof cd);
}

// E places the six-bit groups of S-boxes 1, 3, 5, 7 at bits 26, 18, 10, 2 of R rotated right by
// one, and those of S-boxes 2, 4, 6, 8 at the same bits of R rotated left by three.
uint32_t des_round_function(uint32_t right, const DesRoundKey& key) {
    const uint32_t odd = std::rotr(right, 1) ^ key.odd;
    const uint32_t even = std::rotl(right, 3) ^ key.even;
    return kSp[0][(odd >> 26) & 0x3F] | kSp[2][(odd >> 18) & 0x3F] | kSp[4][(odd >> 10) & 0x3F] |
           kSp[6][(odd >> 2) & 0x3F] | kSp[1][(even >> 26) & 0x3F] | kSp[3][(even >> 18) & 0x3F] |
           kSp[5][(even >> 10) & 0x3F] | kSp[7][(even >> 2) & 0x3F];
}

void des_initial_permutation(uint32_t& left, uint32_t& right) {
    swap_masked(left, right, 4, 0x0F0F0F0FU);
    swap_masked(left, right, 16, 0x0000FFFFU);
    swap_masked(right, left, 2, 0x33333333U);
    swap_masked(right, left, 8, 0x00FF00FFU);
    swap_masked(left, right, 1, 0x55555555U);
}

void des_final_permutation(uint32_t& left, uint32_t& right) {
    swap_masked(left, right, 1, 0x55555555U);
    swap_masked(right, left, 8, 0x00FF00FFU);
    swap_masked(right, left, 2, 0x33333333U);
    swap_masked(left, right, 16, 0x0000FFFFU);
    swap_masked(left, right, 4, 0x0F0F0F0FU);
}

void des_crypt_block(const DesSchedule& schedule, std::span<const uint8_t, 8> in,
                     std::span<uint8_t, 8> out, bool decrypt) {
    uint32_t left = load_be32(in.data());
    uint32_t right = load_be32(in.data() + 4);
    des_initial_permutation(left, right);
    for (int i = 0; i < 16; i += 2) {
        const int a = decrypt ? 15 - i : i;
        const int b = decrypt ? 14 - i : i + 1;
        left ^= des_round_function(right, schedule.round[a]);
        right ^= des_round_function(left, schedule.round[b]);
    }
    // The output of the last round is R16 L16.
    des_final_permutation(right, left);
    store_be32(right, out.data());
    store_be32(left, out.data() + 4);
}

}  // namespace k40::crypto
