// The wide command line (GetCommandLineW, split by CommandLineToArgvW) as UTF-8, and UTF-8 to the
// ANSI code page without best-fit replacements: a character the code page lacks is refused
// rather than sent as "?" or a look-alike.
#include <windows.h>

#include <shellapi.h>

#include "arguments.h"

namespace k40::cli {
namespace {

std::wstring wide_from(UINT codePage, DWORD flags, const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int units = MultiByteToWideChar(codePage, flags, text.data(),
                                          static_cast<int>(text.size()), nullptr, 0);
    if (units <= 0) {
        return {};
    }
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(),
                        units);
    return wide;
}

std::string utf8_from(const wchar_t* wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) {
        return {};
    }
    std::string text(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    text.pop_back();  // the terminating zero
    return text;
}

}  // namespace

std::vector<std::string> command_line_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr || count != argc) {
        if (wide != nullptr) {
            LocalFree(wide);
        }
        return std::vector<std::string>(argv, argv + argc);  // as the runtime split them
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(utf8_from(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

bool native_argument(const std::string& text, std::string& native) {
    if (GetACP() == CP_UTF8) {
        native = text;  // the system's code page is UTF-8 itself
        return true;
    }
    const std::wstring wide = wide_from(CP_UTF8, MB_ERR_INVALID_CHARS, text);
    if (wide.empty()) {
        if (!text.empty()) {
            return false;  // not UTF-8
        }
        native.clear();
        return true;
    }
    const int size = static_cast<int>(wide.size());
    BOOL lossy = FALSE;
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                          0, nullptr, &lossy);
    if (bytes <= 0 || lossy) {
        return false;
    }
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, out.data(), bytes, nullptr,
                        &lossy);
    if (lossy) {
        return false;
    }
    native = std::move(out);
    return true;
}

std::string native_argument_character_set() {
    return "the ANSI code page (" + std::to_string(GetACP()) + ")";
}

}  // namespace k40::cli
