#include "img_cmd_job.h"

#include <cctype>

#include "imaging/bmp_reader.h"

namespace k40::imaging {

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
    uint32_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10U + static_cast<uint32_t>(text[i] - '0');  // wraps like the field
    }
    margin = static_cast<int32_t>(negative ? 0U - value : value);
    return true;
}

std::string picture_too_large_message(const std::string& fileName) {
    return fileName + " is " + image_load_problem(fileName.c_str(), kPictureTooLarge) + ".";
}

}  // namespace k40::imaging
