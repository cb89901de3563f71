// The one parser of hexadecimal digit pairs, used by every typed hexadecimal text (print data,
// commands, KSN and key parts).
#pragma once

#include <cstdint>
#include <string_view>

namespace k40::printing {

/// Reads exactly @p count pairs of hexadecimal digits (either case, mixed allowed) from the start
/// of @p text and writes one byte per pair to @p out (room for @p count bytes, owned by the
/// caller). The high digit of a pair is examined before the low one.
/// @throws TypedTextError on the first character that is not a hexadecimal digit (the bytes of the
///         earlier pairs are already written), or when @p text holds fewer than 2 * @p count
///         characters.
void hex_pairs_to_bytes(int count, std::string_view text, uint8_t* out);

/// @return whether every character of @p text is a hexadecimal digit (either case).
bool all_hex_digits(std::string_view text);

}  // namespace k40::printing
