// The IMG_CMD job's rules that hold without a window: reading the margin field and the refusal
// of a picture too large to take, shared by the IMG_CMD page and k40ctl print-image.
#pragma once

#include <cstdint>
#include <string>

namespace k40::imaging {

/// The refusal of a picture file larger than kMaxPictureFileBytes (the loader's kPictureTooLarge):
/// "<name> is larger than 256 MiB (268435456 bytes), the largest picture the tool takes."
std::string picture_too_large_message(const std::string& fileName);

/// Reads a margin field as the picture pages do: leading blanks and one sign, then the digits up
/// to the first other character, as an unsigned 32-bit number (a minus sign wraps it modulo
/// 2^32, so "-5" is the signed margin -5); the rest is ignored.
/// @return true with @p margin set; false when the text does not start with a number.
bool parse_margin_field(const std::string& text, int32_t& margin);

}  // namespace k40::imaging
