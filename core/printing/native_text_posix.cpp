// The locale's character set (nl_langinfo(CODESET)), converted with iconv.
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>

#include <algorithm>

#include "printing/native_text.h"
#include "printing/print_conversion.h"

namespace k40::printing::detail {
namespace {

// One iconv conversion of the whole input into at most @p limit output bytes.
// @return the output bytes, or -1 when the conversion fails or does not fit.
int32_t convert(const char* from, const char* to, const char* in, size_t in_size, char* out,
                size_t limit) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return -1;
    }
    char* in_at = const_cast<char*>(in);  // iconv's interface takes a non-const pointer
    size_t in_left = in_size;
    char* out_at = out;
    size_t out_left = limit;
    size_t done = iconv(cd, &in_at, &in_left, &out_at, &out_left);
    if (done != static_cast<size_t>(-1)) {
        done = iconv(cd, nullptr, nullptr, &out_at, &out_left);  // flush any shift state
    }
    iconv_close(cd);
    if (done == static_cast<size_t>(-1) || in_left != 0) {
        return -1;
    }
    return static_cast<int32_t>(limit - out_left);
}

// Appends all of @p in converted to @p out, growing it as needed; irreversible conversions (a
// character replaced by another) count as failures.
bool convert_growing(iconv_t cd, std::string_view in, std::string& out) {
    char* in_at = const_cast<char*>(in.data());  // iconv's interface takes a non-const pointer
    size_t in_left = in.size();
    std::string chunk(in.size() + 16, '\0');
    for (;;) {
        char* out_at = chunk.data();
        size_t out_left = chunk.size();
        const size_t done = in_left != 0 ? iconv(cd, &in_at, &in_left, &out_at, &out_left)
                                         : iconv(cd, nullptr, nullptr, &out_at, &out_left);
        const bool full = done == static_cast<size_t>(-1) && errno == E2BIG;
        out.append(chunk.data(), chunk.size() - out_left);
        if (done == static_cast<size_t>(-1) && !full) {
            return false;
        }
        if (!full && done != 0) {
            return false;  // irreversible: a character was replaced
        }
        if (!full && in_left == 0 && in_at == nullptr) {
            return true;  // flushed
        }
        if (!full && in_left == 0) {
            in_at = nullptr;  // flush any shift state next
        }
    }
}

}  // namespace

bool utf8_to_native_text(std::string_view utf8, std::string& native) {
    iconv_t cd = iconv_open(nl_langinfo(CODESET), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    const bool converted = convert_growing(cd, utf8, native);
    iconv_close(cd);
    return converted;
}

int32_t native_text_to_utf8(std::string_view text, char* utf8, size_t limit) {
    char utf16[kNativeWorkUnits * 2];
    const int32_t units =
        convert(nl_langinfo(CODESET), "UTF-16LE", text.data(), text.size(), utf16, sizeof utf16);
    if (units < 0) {
        return -1;
    }
    return convert("UTF-16LE", "UTF-8", utf16, static_cast<size_t>(units), utf8,
                   std::min(limit, kNativeWorkUnits));
}

}  // namespace k40::printing::detail

namespace k40::printing {

std::string native_character_set() {
    return std::string("the locale's character set (") + nl_langinfo(CODESET) + ")";
}

const char* native_character_set_hint() {
    return "set LANG or LC_ALL to the locale it is written in";
}

}  // namespace k40::printing
