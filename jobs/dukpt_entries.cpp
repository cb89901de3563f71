/*
 * Decides whether the serial number, KSN and key part texts entered for an injection are
 * acceptable, and which message and field answer a refusal. The inject check goes through the
 * serial number and the KSN, then hands the two parts to the test check, and the first refusal
 * ends it. Serial numbers are decoded as UTF-8, one code point at a time, so that control
 * characters beyond ASCII and malformed bytes are found too. Nothing is kept between calls.
 */
#include "dukpt_entries.h"

#include <cstddef>
#include <cstdint>

namespace k40::keys {
namespace {

// The length of a UTF-8 sequence by its first byte; 0 for a byte that cannot start one.
size_t sequence_length(uint8_t lead) {
    if (lead < 0x80) {
        return 1;
    }
    // C0 and C1 could only begin overlong forms of ASCII, so they are no lead bytes here.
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
    // Tested before the later bytes are read, so that a sequence cut short by the end of the text
    // is not read past it.
    if (length == 0 || at + length > text.size()) {
        return -1;
    }
    // The mask keeps the lead byte's payload bits: for C3 A9 the length is 2, the mask 0x1F, and 3
    // << 6 | 0x29 gives 0xE9.
    int32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return -1;
        }
        code = code << 6 | (byte(i) & 0x3F);
    }
    static constexpr int32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 80 decodes to 0, below the 0x800 that three bytes must reach, and is refused as
    // overlong.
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
    for (size_t at = 0, length = 0; at < serial.size(); at += length) {
        const int32_t code = next_code_point(serial, at, length);
        // Returning here also keeps the loop from standing still, since a bad lead byte leaves
        // length at 0.
        if (code < 0 || is_control(code)) {
            return false;
        }
    }
    return true;
}

const char* serial_number_message(std::string_view serial) {
    // Needs its own test, because an empty text passes serial_number_printable.
    if (serial.empty()) {
        return kSerialEmptyMessage;
    }
    return serial_number_printable(serial) ? nullptr : kSerialCharactersMessage;
}

std::string key_part_message(const std::string& field) {
    return "You should input " + std::to_string(kKeyPartDigits) + " byte in the field " + field +
           ", the legal ranges are 'A-F','0-9'and 'a-f'!";
}

OkBoxCheck check_ok_box(std::string_view key, std::string_view verify) {
    // Compared first, so two different texts are a mismatch even when neither is a key; two empty
    // fields agree and come out as Malformed.
    if (key != verify) {
        return OkBoxCheck::Mismatch;
    }
    return is_hex_key_text(key) ? OkBoxCheck::Accepted : OkBoxCheck::Malformed;
}

bool uncheck_clears_fields(std::string_view key) {
    // An asterisk is no hexadecimal digit, so a well-formed key typed in plain is not taken for
    // the mask.
    return !key.empty() && key.front() == '*';
}

EntryRefusal check_test_entries(std::string_view part1, std::string_view part2) {
    if (!is_hex_key_text(part1)) {
        return {EntryField::Part1, key_part_message("Part1")};
    }
    if (!is_hex_key_text(part2)) {
        return {EntryField::Part2, key_part_message("Part2")};
    }
    return {};
}

EntryRefusal check_inject_entries(const std::string& serial, const std::string& ksn,
                                  std::string_view part1, std::string_view part2) {
    if (const char* message = serial_number_message(serial)) {
        return {EntryField::Serial, message};
    }
    if (!validate_ksn_text(ksn)) {
        return {EntryField::Ksn, kKsnFormatMessage};
    }
    return check_test_entries(part1, part2);
}

std::string encryption_switch_message(bool on, bool succeeded) {
    return std::string(succeeded ? "Succeeded" : "Failed") + " in " +
           (on ? "enabling" : "disabling") + " the key!";
}

}  // namespace k40::keys
