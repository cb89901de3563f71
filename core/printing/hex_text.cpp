#include "printing/hex_text.h"

#include <array>
#include <string>

#include "printing/hex_pairs.h"
#include "printing/typed_text_error.h"

namespace k40::printing {
namespace {

// One pass: every occurrence of @p separator, left to right, without looking again at text its
// own removals bring together.
std::string remove_all(const std::string& text, std::string_view separator) {
    std::string kept;
    kept.reserve(text.size());
    size_t at = 0;
    for (size_t found; (found = text.find(separator, at)) != std::string::npos;) {
        kept.append(text, at, found - at);
        at = found + separator.size();
    }
    kept.append(text, at, std::string::npos);
    return kept;
}

}  // namespace

int32_t hex_text_to_bytes(std::string_view text, uint8_t* out, size_t capacity) {
    if (text.empty()) {
        return 0;
    }
    // The order matters: removing blanks first joins "0 x" into "0x" for the next pass.
    static constexpr std::array<std::string_view, 6> kSeparators = {" ", "0x", "0X",
                                                                    ",", "\r", "\n"};
    std::string clean(text);
    for (std::string_view separator : kSeparators) {
        clean = remove_all(clean, separator);
    }
    if (clean.size() % 2 != 0 || clean.size() >= kMaxCleanHexChars || clean.size() / 2 > capacity) {
        throw TypedTextError();
    }
    const int32_t count = static_cast<int32_t>(clean.size() / 2);
    hex_pairs_to_bytes(count, clean, out);
    return count;
}

}  // namespace k40::printing
