/*
 * Checks a typed KSN and computes the following device's KSN directly on its hexadecimal text,
 * without converting to a wide integer.
 */
#include "keys/ksn_rules.h"

#include <cctype>
#include <cstdint>

#include "printing/hex_pairs.h"

namespace k40::keys {
namespace {

// Expects a hexadecimal digit; other characters are not caught here.
int digit_value(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0
               ? c - '0'
               : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
}

}  // namespace

bool validate_ksn_text(const std::string& text) {
    // Tested first because hex_pairs_to_bytes throws on bad text, where this function must return
    // false.
    if (text.size() != 20 || !printing::all_hex_digits(text)) {
        return false;
    }
    uint8_t ksn[10];
    printing::hex_pairs_to_bytes(10, text, ksn);
    return ksn[0] == 0xFF && ksn[1] == 0xFF && (ksn[7] & 0x1F) == 0 && ksn[8] == 0 && ksn[9] == 0;
}

std::string hex_digit_add(const std::string& digits, int amount) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out = digits;
    int carry = amount;
    for (size_t i = out.size(); i-- > 0 && carry != 0;) {
        // Works from the last digit with the carry: "0001E" plus 2 gives 16, so 0 carry 1, then 1
        // + 1, hence "00020".
        const int sum = digit_value(out[i]) + carry;
        out[i] = kDigits[sum % 16];
        carry = sum / 16;
    }
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string next_ksn_text(const std::string& ksn) {
    std::string upper = ksn;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The fifteenth digit is the high half of byte 7, so adding 2 there adds 0x20, one step above
    // the five counter bits.
    return upper.substr(0, 10) + hex_digit_add(upper.substr(10, 5), 2) + upper.substr(15);
}

}  // namespace k40::keys
