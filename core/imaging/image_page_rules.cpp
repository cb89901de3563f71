/*
 * Tests two typed fields of the picture pages: a destination's extension against the chosen form,
 * and a margin that wraps like a 32-bit field. Neither function keeps state.
 */
#include "imaging/image_page_rules.h"

#include <cctype>

namespace k40::imaging {

bool resource_destination_ok(const std::string& path, ResourceForm form) {
    const size_t dot = path.rfind('.');
    // The count of 3 cuts longer extensions, so "a.PICTURE" yields "PIC" and passes for the old
    // form.
    const std::string extension =
        dot == std::string::npos ? path.substr(0, 3) : path.substr(dot + 1, 3);
    const std::string expected = form == ResourceForm::New ? "ap2" : "pic";
    if (extension.size() != expected.size()) {
        return false;
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(extension[i])) != expected[i]) {
            return false;
        }
    }
    return true;
}

bool parse_margin_field(const std::string& text, int32_t& margin) {
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) {
        return false;
    }
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') {
        ++i;
    }
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) {
        return false;
    }
    // Unsigned arithmetic keeps overflow defined: "4294967297" gives 1, and "-5" gives 4294967291,
    // which the cast turns into -5.
    uint32_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10U + static_cast<uint32_t>(text[i] - '0');  // wraps like the field
    }
    margin = static_cast<int32_t>(negative ? 0U - value : value);
    return true;
}

}  // namespace k40::imaging
