// The ANSI code page of Windows (CP_ACP), converted with MultiByteToWideChar and
// WideCharToMultiByte.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>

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

bool utf8_to_native_text(std::string_view utf8, std::string& native) {
    if (utf8.size() > INT_MAX / 2) {
        return false;
    }
    const int size = static_cast<int>(utf8.size());
    std::wstring utf16(utf8.size(), L'\0');
    const int units =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, utf16.data(), size);
    if (units <= 0) {
        return false;
    }
    if (GetACP() == CP_UTF8) {
        native.append(utf8);  // valid UTF-8 is already the code page's form
        return true;
    }
    // A double-byte code page needs at most two bytes a unit.
    std::string out(static_cast<size_t>(units) * 2, '\0');
    BOOL substituted = FALSE;
    const int bytes =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, utf16.data(), units, out.data(),
                            static_cast<int>(out.size()), nullptr, &substituted);
    if (bytes <= 0 || substituted) {
        return false;  // a character the code page does not have
    }
    native.append(out.data(), static_cast<size_t>(bytes));
    return true;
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
