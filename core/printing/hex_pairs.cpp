/*
 * Turns hexadecimal text into bytes and reports bad text by throwing TypedTextError, with
 * all_hex_digits as the test that does not throw.
 */
#include "printing/hex_pairs.h"

#include "printing/typed_text_error.h"

namespace k40::printing {
namespace {

int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    throw TypedTextError();
}

}  // namespace

// Text behind the requested pairs is ignored. When a later pair is bad, the bytes before it have
// already been written to out, which must have room for count bytes.
void hex_pairs_to_bytes(int count, std::string_view text, uint8_t* out) {
    for (int i = 0; i < count; ++i) {
        const size_t at = 2 * static_cast<size_t>(i);
        if (at + 1 >= text.size()) {
            throw TypedTextError();  // the text ends before the pair
        }
        const int high = digit_value(text[at]);
        const int low = digit_value(text[at + 1]);
        // "1F" gives 1 * 16 + 15 = 31.
        out[i] = static_cast<uint8_t>(high * 16 + low);
    }
}

// Empty text and odd lengths pass, so callers check the length themselves.
bool all_hex_digits(std::string_view text) {
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

}  // namespace k40::printing
