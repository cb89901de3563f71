// The tables of FIPS 46-3 (bit 1 is the most significant bit) and the fast round tables derived
// from them at compile time: each of the eight SP tables merges one S-box with the permutation P,
// so that one round is eight lookups ORed together.
#pragma once

#include <array>
#include <cstdint>

namespace k40::crypto::des_tables {

// The tables keep the layout of FIPS 46-3, so that they can be read against it line by line.
// clang-format off

/// Initial permutation IP (FIPS 46-3): output bit i is input bit kIp[i].
inline constexpr std::array<uint8_t, 64> kIp = {
    58, 50, 42, 34, 26, 18, 10, 2,
    60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6,
    64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17,  9, 1,
    59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5,
    63, 55, 47, 39, 31, 23, 15, 7};

/// Final permutation IP^-1 (FIPS 46-3).
inline constexpr std::array<uint8_t, 64> kFp = {
    40, 8, 48, 16, 56, 24, 64, 32,
    39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30,
    37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28,
    35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26,
    33, 1, 41,  9, 49, 17, 57, 25};

/// Expansion E (FIPS 46-3): 48 bits from the 32-bit right half.
inline constexpr std::array<uint8_t, 48> kE = {
    32,  1,  2,  3,  4,  5,
     4,  5,  6,  7,  8,  9,
     8,  9, 10, 11, 12, 13,
    12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21,
    20, 21, 22, 23, 24, 25,
    24, 25, 26, 27, 28, 29,
    28, 29, 30, 31, 32,  1};

/// Permutation P (FIPS 46-3) of the S-box outputs.
inline constexpr std::array<uint8_t, 32> kP = {
    16,  7, 20, 21,
    29, 12, 28, 17,
     1, 15, 23, 26,
     5, 18, 31, 10,
     2,  8, 24, 14,
    32, 27,  3,  9,
    19, 13, 30,  6,
    22, 11,  4, 25};

/// Permuted choice 1 (FIPS 46-3): C0 is bits 1-28 of the result, D0 bits 29-56.
inline constexpr std::array<uint8_t, 56> kPc1 = {
    57, 49, 41, 33, 25, 17,  9,
     1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27,
    19, 11,  3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,
     7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29,
    21, 13,  5, 28, 20, 12,  4};

/// Permuted choice 2 (FIPS 46-3): the 48-bit round key from C and D.
inline constexpr std::array<uint8_t, 48> kPc2 = {
    14, 17, 11, 24,  1,  5,
     3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8,
    16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32};

/// Left shifts of C and D per round (FIPS 46-3).
inline constexpr std::array<uint8_t, 16> kShifts = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

/// The eight S-boxes (FIPS 46-3), each 4 rows of 16 columns.
inline constexpr uint8_t kS[8][64] = {
    {14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7,
      0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8,
      4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0,
     15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13},
    {15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10,
      3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5,
      0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15,
     13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9},
    {10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8,
     13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1,
     13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7,
      1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12},
    { 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15,
     13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9,
     10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4,
      3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14},
    { 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9,
     14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6,
      4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14,
     11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3},
    {12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11,
     10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8,
      9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6,
      4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13},
    { 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1,
     13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6,
      1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2,
      6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12},
    {13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7,
      1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2,
      7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8,
      2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11},
};

// clang-format on

/// Picks bits of @p in (numbered 1..in_bits from the most significant) in the order of @p table.
template <size_t N>
constexpr uint64_t permute(uint64_t in, int in_bits, const std::array<uint8_t, N>& table) {
    uint64_t out = 0;
    for (uint8_t from : table) {
        out = (out << 1) | ((in >> (in_bits - from)) & 1U);
    }
    return out;
}

/// One S-box lookup by its 6-bit input b1..b6: row b1 b6, column b2..b5.
constexpr uint32_t sbox(int box, uint32_t six) {
    const uint32_t row = ((six >> 4) & 2U) | (six & 1U);
    const uint32_t column = (six >> 1) & 0xFU;
    return kS[box][row * 16 + column];
}

/// SP[box][six] = P applied to the 32-bit word that holds S-box @p box's output at its place
/// (bits 4 * box + 1 .. 4 * box + 4) and zeros elsewhere.
constexpr std::array<std::array<uint32_t, 64>, 8> make_sp_tables() {
    std::array<std::array<uint32_t, 64>, 8> sp{};
    for (int box = 0; box < 8; ++box) {
        for (uint32_t six = 0; six < 64; ++six) {
            const uint64_t placed = static_cast<uint64_t>(sbox(box, six)) << (28 - 4 * box);
            sp[box][six] = static_cast<uint32_t>(permute(placed, 32, kP));
        }
    }
    return sp;
}

inline constexpr std::array<std::array<uint32_t, 64>, 8> kSp = make_sp_tables();

/// A 48-bit round key (bit 1 of the standard in bit 47) in the split form of the fast rounds:
/// the high word holds the six-bit groups of S-boxes 1, 3, 5, 7 at bits 26, 18, 10, 2, the low
/// word those of S-boxes 2, 4, 6, 8.
constexpr uint64_t split_round_key(uint64_t k48) {
    uint64_t odd = 0;
    uint64_t even = 0;
    for (int box = 0; box < 8; ++box) {
        const uint64_t six = (k48 >> (42 - 6 * box)) & 0x3FU;
        (box % 2 == 0 ? odd : even) |= six << (26 - 8 * (box / 2));
    }
    return (odd << 32) | even;
}

/// PC-1 by bytes: kPc1Bytes[i][v] is PC-1 of a key whose byte i is v and whose other bytes are 0.
constexpr std::array<std::array<uint64_t, 256>, 8> make_pc1_tables() {
    std::array<std::array<uint64_t, 256>, 8> t{};
    for (int i = 0; i < 8; ++i) {
        for (uint64_t v = 0; v < 256; ++v) {
            t[i][v] = permute(v << (56 - 8 * i), 64, kPc1);
        }
    }
    return t;
}

/// PC-2 by seven-bit pieces of C D, already in the split form: kPc2Pieces[i][v] is the split
/// round key of a C D whose bits 7i+1 .. 7i+7 are v and whose other bits are 0.
constexpr std::array<std::array<uint64_t, 128>, 8> make_pc2_tables() {
    std::array<std::array<uint64_t, 128>, 8> t{};
    for (int i = 0; i < 8; ++i) {
        for (uint64_t v = 0; v < 128; ++v) {
            t[i][v] = split_round_key(permute(v << (49 - 7 * i), 56, kPc2));
        }
    }
    return t;
}

inline constexpr std::array<std::array<uint64_t, 256>, 8> kPc1Bytes = make_pc1_tables();
inline constexpr std::array<std::array<uint64_t, 128>, 8> kPc2Pieces = make_pc2_tables();

}  // namespace k40::crypto::des_tables
