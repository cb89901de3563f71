// Conversion of typed print data into the bytes sent to the printer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace k40::printing {

/// The conversion applied to one print data field.
enum class PrintConvertMode {
    NoConvert,      ///< the text's bytes as they stand (a line break is 0D 0A)
    NativeToUtf8,   ///< the text from the locale's character set to UTF-8
    Hex,            ///< the text read as hexadecimal bytes
    UnicodeToUtf8,  ///< the text read as hexadecimal UTF-16LE code units, each encoded as UTF-8
};

/// @return the caption of @p mode on the Print Demo page: "&No convert", "Native->UTF8", "&HEX",
///         "Unicode->UTF8".
const char* print_convert_caption(PrintConvertMode mode);

/// Size of the UTF-16 and the UTF-8 working buffers of native_to_utf8 (units and bytes).
inline constexpr size_t kNativeWorkUnits = 5000;

/// Parses @p text with hex_text_to_bytes and reads the bytes as UTF-16 little-endian code units
/// (the first byte typed is the low byte), each encoded on its own with utf16_unit_to_utf8.
/// @param out  receives the UTF-8 bytes; owned by the caller, room for @p capacity bytes
/// @return the number of UTF-8 bytes written.
/// @throws TypedTextError as hex_text_to_bytes does, when the byte count is odd, or when the result
///         would not fit in @p capacity.
/// Thread safety: may be called from any thread.
int32_t unicode_hex_to_utf8(std::string_view text, uint8_t* out, size_t capacity);

/// Converts every byte of @p text from the system's character set to UTF-8, through at most 5000
/// UTF-16 code units and 5000 UTF-8 bytes. The character set is the ANSI code page on Windows,
/// the locale's (nl_langinfo(CODESET), the caller sets the locale) elsewhere.
/// @param out  receives the UTF-8 bytes; owned by the caller, room for @p capacity bytes
/// @return the bytes written; 0 when a step fails or its result does not fit (no message).
///         Never throws.
/// Thread safety: may be called from any thread (each call has its own converter).
int32_t native_to_utf8(std::string_view text, uint8_t* out, size_t capacity) noexcept;

/// Converts UTF-8 text (what a window's edit holds) into the system's character set, the form in
/// which k40ctl receives its arguments and native_to_utf8 reads text, so that the window and
/// k40ctl send the same bytes for the same characters. No size limit.
/// @param[out] native replaced by the converted text; empty on failure.
/// @return true; false when @p utf8 is not UTF-8 or holds a character that the character set
///         cannot represent (nothing is substituted for it).
/// Thread safety: may be called from any thread.
bool utf8_to_native(std::string_view utf8, std::string& native);

/// The system's character set as a person reads it: "the locale's character set (UTF-8)", on
/// Windows "the ANSI code page (1252)".
std::string native_character_set();
/// What a user does when a text is not in that character set: "set LANG or LC_ALL to the locale
/// it is written in", on Windows "write it in that code page".
const char* native_character_set_hint();

/// Converts one print data field by @p mode into @p out (room for @p capacity bytes).
/// @return the bytes written. NoConvert copies the text and throws TypedTextError when it does not
///         fit; the other modes behave as their function above.
int32_t convert_print_data(PrintConvertMode mode, std::string_view text, uint8_t* out,
                           size_t capacity);

}  // namespace k40::printing
