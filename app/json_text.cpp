#include "json_text.h"

#include <cstdint>
#include <cstdio>

namespace k40::app {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The UTF-8 sequence at @p at of @p text (Unicode's table of well-formed byte sequences, chapter
// 3.9): @return true when it is well formed, with its length in @p length; else false, with the
// length of its maximal subpart (at least 1 byte), which one U+FFFD replaces (chapter 3.9's
// "U+FFFD substitution of maximal subparts").
bool read_sequence(const std::string& text, size_t at, size_t& length) {
    const auto lead = static_cast<uint8_t>(text[at]);
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    size_t needed = 0;  // continuation bytes
    if (lead < 0x80) {
        length = 1;
        return true;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong form
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        length = 1;
        return false;
    }
    length = 1;
    for (size_t i = 1; i <= needed; ++i) {
        const size_t next = at + i;
        const auto byte = next < text.size() ? static_cast<uint8_t>(text[next]) : uint8_t{0};
        if (byte < low || byte > high) {
            return false;
        }
        length = i + 1;
        low = 0x80;  // only the second byte has a narrower range
        high = 0xBF;
    }
    return true;
}

}  // namespace

std::string json_string(const std::string& text) {
    std::string quoted = "\"";
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        size_t length = 1;
        if (!read_sequence(text, at, length)) {
            quoted += kReplacement;
            at += length;
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            quoted += escape;
        } else {
            quoted.append(text, at, length);
        }
        at += length;
    }
    return quoted + "\"";
}

std::string csv_field(const std::string& text) {
    // OWASP's advice against CSV injection: such a field is shown as text, not run.
    const bool formula = !text.empty() && (text.front() == '=' || text.front() == '+' ||
                                           text.front() == '-' || text.front() == '@');
    const std::string field = formula ? "'" + text : text;
    const bool quote = field.find_first_of(",\"\r\n") != std::string::npos ||
                       (!field.empty() && (field.front() == ' ' || field.back() == ' '));
    if (!quote) {
        return field;
    }
    std::string quoted = "\"";
    for (const char c : field) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

}  // namespace k40::app
