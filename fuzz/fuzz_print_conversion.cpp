// Fuzz entry point: typed print data through every conversion (hexadecimal, unicode-hex, native,
// as it stands) and the joining of Print Demo rows. The first byte chooses the mode and the size
// of the output buffer, so that the bounds are tried as well as the parsers.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "print_demo_job.h"
#include "printing/print_conversion.h"
#include "printing/typed_text_error.h"
#include "quiet.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_CTYPE, "C.UTF-8");  // native text as a UTF-8 terminal gives it
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace k40::printing;
    k40::fuzz::silence_library();
    if (size < 1) {
        return 0;
    }
    const auto mode = static_cast<PrintConvertMode>(data[0] & 3);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Sizes from a few bytes up to the conversion limit, each exactly as large as given.
    const size_t capacity = (data[0] & 4) != 0 ? (data[0] >> 3) : kMaxConversionBytes;
    std::vector<uint8_t> out(capacity);
    try {
        convert_print_data(mode, text, out.data(), out.size());
    } catch (const TypedTextError&) {
    }
    try {
        const PrintRow rows[] = {{std::string(text), std::string(text), mode}};
        assemble_print_rows(rows);
    } catch (const TypedTextError&) {
    }
    return 0;
}
