/*
 * Turns one typed field into printer bytes: convert_print_data picks the converter by mode, and
 * each writes into the caller's buffer and returns its byte count. The two hexadecimal modes and
 * the plain copy report bad or oversized input by throwing TypedTextError, while the native mode
 * returns 0. utf8_to_native runs the opposite way, preparing window text for that native mode.
 */
#include "printing/print_conversion.h"

#include <cstring>
#include <vector>

#include "printing/hex_text.h"
#include "printing/native_text.h"
#include "printing/typed_text_error.h"
#include "printing/utf8_encode.h"

namespace k40::printing {

const char* print_convert_caption(PrintConvertMode mode) {
    switch (mode) {
        case PrintConvertMode::NoConvert:
            return "&No convert";
        case PrintConvertMode::NativeToUtf8:
            return "Native->UTF8";
        case PrintConvertMode::Hex:
            return "&HEX";
        case PrintConvertMode::UnicodeToUtf8:
            return "Unicode->UTF8";
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return "";
}

int32_t unicode_hex_to_utf8(std::string_view text, uint8_t* out, size_t capacity) {
    // This size always suffices: the parser accepts at most 19998 characters, hence 9999 bytes, so
    // its capacity test cannot fail here.
    std::vector<uint8_t> units(kMaxCleanHexChars / 2);
    const int32_t count = hex_text_to_bytes(text, units.data(), units.size());
    if (count % 2 != 0) {
        throw TypedTextError();
    }
    size_t written = 0;
    for (int32_t i = 0; i < count; i += 2) {
        uint8_t utf8[3];
        // Low byte first: typed "AC 20" gives 0x20AC, which is encoded as E2 82 AC.
        const uint16_t unit = static_cast<uint16_t>(units[i] | (units[i + 1] << 8));
        const int32_t n = utf16_unit_to_utf8(unit, utf8);
        if (written + static_cast<size_t>(n) > capacity) {
            throw TypedTextError();
        }
        std::memcpy(out + written, utf8, static_cast<size_t>(n));
        written += static_cast<size_t>(n);
    }
    return static_cast<int32_t>(written);
}

int32_t native_to_utf8(std::string_view text, uint8_t* out, size_t capacity) noexcept {
    if (text.empty()) {
        return 0;
    }
    char utf8[kNativeWorkUnits];
    const int32_t n = detail::native_text_to_utf8(text, utf8, sizeof utf8);
    // The result sits in a local buffer until it is known to fit, so a failure leaves out
    // untouched.
    if (n <= 0 || static_cast<size_t>(n) > capacity) {
        return 0;
    }
    std::memcpy(out, utf8, static_cast<size_t>(n));
    return n;
}

bool utf8_to_native(std::string_view utf8, std::string& native) {
    native.clear();
    if (utf8.empty()) {
        return true;
    }
    if (!detail::utf8_to_native_text(utf8, native)) {
        // A failed conversion may already have appended the characters before the bad one.
        native.clear();
        return false;
    }
    return true;
}

int32_t convert_print_data(PrintConvertMode mode, std::string_view text, uint8_t* out,
                           size_t capacity) {
    switch (mode) {
        case PrintConvertMode::NativeToUtf8:
            return native_to_utf8(text, out, capacity);
        case PrintConvertMode::Hex:
            return hex_text_to_bytes(text, out, capacity);
        case PrintConvertMode::UnicodeToUtf8:
            return unicode_hex_to_utf8(text, out, capacity);
        case PrintConvertMode::NoConvert:
            break;
    }
    if (text.size() > capacity) {
        throw TypedTextError();
    }
    if (text.empty()) {
        return 0;  // an empty output buffer may have no address at all
    }
    std::memcpy(out, text.data(), text.size());
    return static_cast<int32_t>(text.size());
}

}  // namespace k40::printing
