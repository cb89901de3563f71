// The system's own character set, as the native conversion of the print data reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace k40::printing::detail {

/// Converts all of @p text from the system's character set to UTF-16 and that to UTF-8, each
/// step within kNativeWorkUnits (code units, then bytes; the UTF-8 result also within @p limit).
/// @return the UTF-8 bytes written to @p utf8, or -1 when a step fails or does not fit.
int32_t native_text_to_utf8(std::string_view text, char* utf8, size_t limit);

}  // namespace k40::printing::detail
