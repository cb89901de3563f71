/*
 * Encodes one 16-bit unit as UTF-8, choosing the length by range and spreading the bits over lead
 * and continuation bytes.
 */
#include "printing/utf8_encode.h"

namespace k40::printing {

int32_t utf16_unit_to_utf8(uint16_t unit, uint8_t* out) {
    if (unit < 0x80) {
        out[0] = static_cast<uint8_t>(unit);
        return 1;
    }
    if (unit < 0x800) {
        // 0xE9 gives C3 A9: the top bits 3, then the low six bits 0x29.
        out[0] = static_cast<uint8_t>(0xC0 | ((unit >> 6) & 0x1F));
        out[1] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
        return 2;
    }
    out[0] = static_cast<uint8_t>(0xE0 | ((unit >> 12) & 0x0F));
    out[1] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
    return 3;
}

}  // namespace k40::printing
