// The ANSI code page of Windows (CP_ACP), converted with MultiByteToWideChar and
// WideCharToMultiByte.
#include <windows.h>

#include <algorithm>
#include <climits>

#include "printing/native_text.h"
#include "printing/print_conversion.h"

namespace k40::printing::detail {

int32_t native_text_to_utf8(std::string_view text, char* utf8, size_t limit) {
    if (text.size() > INT_MAX) {
        return -1;
    }
    wchar_t utf16[kNativeWorkUnits];
    const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(),
                                          static_cast<int>(text.size()), utf16,
                                          static_cast<int>(kNativeWorkUnits));
    if (units <= 0) {
        return -1;  // a byte the code page does not define, or more than the working size
    }
    const int bytes =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, units, utf8,
                            static_cast<int>(std::min(limit, kNativeWorkUnits)), nullptr, nullptr);
    return bytes > 0 ? bytes : -1;
}

}  // namespace k40::printing::detail

namespace k40::printing {

std::string native_character_set() {
    return "the ANSI code page (" + std::to_string(GetACP()) + ")";
}

const char* native_character_set_hint() {
    return "write it in that code page";
}

}  // namespace k40::printing
