/*
 * Checks the texts typed on the DUKPT page and builds the next KSN and the log lines. A serial
 * number is decoded as UTF-8, one code point at a time, and the first malformed sequence or
 * control character refuses it. The functions that build texts check nothing themselves, so a KSN
 * has to pass validate_ksn_text before next_ksn_text cuts it up by position.
 */
#include "keys/dukpt_page_rules.h"

#include <cctype>
#include <cstdint>

#include "printing/hex_pairs.h"

namespace k40::keys {
namespace {

int digit_value(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0
               ? c - '0'
               : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
}

// The length of a UTF-8 sequence by its first byte; 0 for a byte that cannot start one.
size_t sequence_length(uint8_t lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    return lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

// The code point of the UTF-8 sequence at @p at, and its length in @p length; -1 when the
// bytes there are no well-formed sequence (overlong forms and surrogates included).
int32_t next_code_point(std::string_view text, size_t at, size_t& length) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
    const uint8_t lead = byte(0);
    length = sequence_length(lead);
    if (length == 0 || at + length > text.size()) {
        return -1;
    }
    // The mask keeps the payload bits of the first byte: for length 2 it is 0xFF >> 3 = 0x1F, so
    // C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    int32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return -1;
        }
        code = code << 6 | (byte(i) & 0x3F);
    }
    static constexpr int32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return -1;
    }
    return code;
}

// C0 and C1 controls, DEL, and the Unicode line and paragraph separators.
bool is_control(int32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

}  // namespace

bool serial_number_printable(std::string_view serial) {
    // Controls are sought in code points, not bytes, because 80 to 9F also occur as continuation
    // bytes: C3 80 is a letter. A failed decode may leave length at 0, but the loop returns before
    // adding it.
    for (size_t at = 0, length = 0; at < serial.size(); at += length) {
        const int32_t code = next_code_point(serial, at, length);
        if (code < 0 || is_control(code)) {
            return false;
        }
    }
    return true;
}

const char* serial_number_message(std::string_view serial) {
    // The empty text needs its own test, since serial_number_printable accepts it.
    if (serial.empty()) {
        return kSerialEmptyMessage;
    }
    return serial_number_printable(serial) ? nullptr : kSerialCharactersMessage;
}

bool validate_ksn_text(const std::string& text) {
    if (text.size() != 20 || !printing::all_hex_digits(text)) {
        return false;
    }
    uint8_t ksn[10];
    printing::hex_pairs_to_bytes(10, text, ksn);
    return ksn[0] == 0xFF && ksn[1] == 0xFF && (ksn[7] & 0x1F) == 0 && ksn[8] == 0 && ksn[9] == 0;
}

bool is_hex_key_text(std::string_view text) {
    return text.size() == static_cast<size_t>(kKeyPartDigits) && printing::all_hex_digits(text);
}

std::string key_part_message(const std::string& field) {
    return "You should input " + std::to_string(kKeyPartDigits) + " byte in the field " + field +
           ", the legal ranges are 'A-F','0-9'and 'a-f'!";
}

std::string hex_digit_add(const std::string& digits, int amount) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out = digits;
    int carry = amount;
    // Works from the last digit and stops once nothing is carried: 0000F plus 2 gives 15 + 2 = 17,
    // so digit 1 and carry 1, hence 00011.
    for (size_t i = out.size(); i-- > 0 && carry != 0;) {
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
    // The last of the five digits is the high half of byte 7, so adding 2 there adds 0x20, just
    // above the five counter bits of that byte: 3210E becomes 32110.
    return upper.substr(0, 10) + hex_digit_add(upper.substr(10, 5), 2) + upper.substr(15);
}

std::string injection_log_header() {
    return "Device Serial Number" + std::string(12, ' ') + "KSN\n";
}

std::string injection_log_record(const std::string& serial, const std::string& ksn) {
    return serial + std::string(8, ' ') + ksn + "\n";
}

}  // namespace k40::keys
