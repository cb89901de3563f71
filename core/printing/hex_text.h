// Typed hexadecimal text to bytes: the parser every typed command and hexadecimal data field
// passes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace k40::printing {

/// The cleaned text must hold fewer characters than this, so one text gives at most 9999 bytes.
inline constexpr size_t kMaxCleanHexChars = 20000;

/// Removes the separators " ", "0x", "0X", ",", CR and LF from a copy of @p text, in that order,
/// each pass scanning left to right without overlap (a later pass sees what an earlier one
/// joined, so "0 x1B" gives 1B and "00xx" leaves "0x"), then parses the rest as digit pairs.
/// Tabs and every other character stay and make the text malformed.
/// @param text      the typed text; not changed
/// @param out       receives the bytes; owned by the caller, room for @p capacity bytes
/// @param capacity  size of @p out
/// @return the number of bytes written, 0 for an empty text or one of separators only.
/// @throws TypedTextError when a character left is not a hexadecimal digit, when an odd number of
///         characters is left, when 20000 or more characters are left, or when the bytes would
///         not fit in @p capacity (nothing is written in the last three cases).
/// Thread safety: may be called from any thread.
int32_t hex_text_to_bytes(std::string_view text, uint8_t* out, size_t capacity);

}  // namespace k40::printing
