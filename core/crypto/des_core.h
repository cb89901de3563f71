// The DES block cipher of FIPS 46-3 in its fast table form, for the triple-DES wrapper and the
// DUKPT derivation. Nothing here keeps state: a schedule lives in the caller's frame and is
// wiped by the caller when done.
//
// Thread safety: every function is a pure function of its arguments.
#pragma once

#include <cstdint>
#include <span>

namespace k40::crypto {

/// One round key in the split form of the fast rounds: @p odd holds the six key bits of S-boxes
/// 1, 3, 5, 7 and @p even those of S-boxes 2, 4, 6, 8, each group at bits 26, 18, 10 and 2.
struct DesRoundKey {
    uint32_t odd = 0;
    uint32_t even = 0;
};

/// The 16 round keys of one DES key, in encryption order.
struct DesSchedule {
    DesRoundKey round[16];
};

/// Builds the schedule of @p key (PC-1, shifts, PC-2). The parity bits (the least significant
/// bit of each byte) are not used, so keys with wrong parity give the same schedule.
void des_key_schedule(std::span<const uint8_t, 8> key, DesSchedule& schedule);

/// Encrypts (@p decrypt false) or decrypts one block: IP, 16 rounds, IP^-1. @p in and @p out may
/// be the same buffer.
void des_crypt_block(const DesSchedule& schedule, std::span<const uint8_t, 8> in,
                     std::span<uint8_t, 8> out, bool decrypt);

/// The cipher function f(R, K) of one round in the fast form (exposed for the tests that check
/// it against the standard's E, S-boxes and P).
uint32_t des_round_function(uint32_t right, const DesRoundKey& key);

/// The initial permutation and its inverse by swap-and-mask steps on the two 32-bit halves
/// (exposed for the tests that check them against the standard's tables).
void des_initial_permutation(uint32_t& left, uint32_t& right);
void des_final_permutation(uint32_t& left, uint32_t& right);

/// Puts the 48-bit round key @p k48 (bit 1 of the standard in bit 47) into the split form.
DesRoundKey des_split_round_key(uint64_t k48);

}  // namespace k40::crypto
