/*
 * Refuses a serial number at the first of three checks it fails: emptiness, control characters,
 * then length.
 */
#include "printer_serial.h"

namespace k40::station {

std::string serial_problem(std::string_view serial) {
    if (serial.empty()) {
        return "the serial number is empty";
    }
    for (const char c : serial) {
        // Unsigned, since where char is signed a UTF-8 byte from 0x80 up would be negative and
        // pass for a control character.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            return "the serial number holds a control character";
        }
    }
    // Characters, not bytes: a UTF-8 sequence's continuation bytes do not count.
    size_t characters = 0;
    for (const char c : serial) {
        // The two bytes 0xC3 0xA9 make one character and count once.
        characters += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
    }
    if (characters > kMaxSerialLength) {
        return "the serial number is longer than " + std::to_string(kMaxSerialLength) +
               " characters";
    }
    return "";
}

}  // namespace k40::station
