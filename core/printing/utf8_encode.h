// UTF-8 encoding of single UTF-16 code units.
#pragma once

#include <cstdint>

namespace k40::printing {

/// Writes the UTF-8 form of one UTF-16 code unit to @p out (room for 3 bytes, owned by the
/// caller). Each unit is encoded on its own: surrogate units (D800 to DFFF) are not paired and
/// each becomes a three-byte sequence; unit 0 gives the single byte 00.
/// @return the bytes written: 1 (below 0x80), 2 (below 0x800) or 3.
/// Thread safety: may be called from any thread.
int32_t utf16_unit_to_utf8(uint16_t unit, uint8_t* out);

}  // namespace k40::printing
