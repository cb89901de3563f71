// The system's own character set, as the native conversion of the print data reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace k40::printing::detail {

/// Converts all of @p text from the system's character set to UTF-16 and that to UTF-8, each
/// step within kNativeWorkUnits (code units, then bytes; the UTF-8 result also within @p limit).
/// @return the UTF-8 bytes written to @p utf8, or -1 when a step fails or does not fit.
int32_t native_text_to_utf8(std::string_view text, char* utf8, size_t limit);

/// Converts all of @p utf8 into the system's character set, appending to @p native.
/// @return false when the text is not UTF-8 or a character has no form in that character set.
bool utf8_to_native_text(std::string_view utf8, std::string& native);

}  // namespace k40::printing::detail
