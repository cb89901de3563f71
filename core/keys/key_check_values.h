// The key check values that key custodians compare with the values on their key forms: of each
// key part, of the key the two parts make, and for a base derivation key of the initial key that
// an injection with a given KSN sends. A check value reveals nothing usable of a key.
//
// Thread safety: pure functions; every key buffer they fill is wiped before they return.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "keys/dukpt_task.h"

namespace k40::keys {

/// The hexadecimal digits of a key part.
inline constexpr int kKeyPartDigits = 32;

/// @return true when @p text is exactly 32 hexadecimal digits (either case).
bool is_hex_key_text(std::string_view text);

/// The check value of @p key as six upper-case hexadecimal digits (for example "08D7B4").
std::string key_check_text(std::span<const uint8_t, 16> key);

/// Check values of the key entries; an empty text where there is none to show.
struct KeyCheckValues {
    std::string part1;  ///< of Part1, when it is 32 hexadecimal digits
    std::string part2;  ///< of Part2, likewise
    std::string key;    ///< of Part1 XOR Part2, when both parts are given
    std::string ipek;   ///< of the IPEK derived (ANSI X9.24-1) from that key as a BDK and @p ksn,
                        ///< for the BDK type with a KSN that passes validate_ksn_text
};

/// @param part1 @p part2 the parts as 32 hexadecimal digits, or any other text for a part not
/// given.
KeyCheckValues key_check_values(std::string_view part1, std::string_view part2, KeyInputType type,
                                const std::string& ksn);

}  // namespace k40::keys
