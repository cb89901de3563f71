// Rules of the picture pages that hold without a window, shared by the window and k40ctl.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/image2FlashFmt.h"

namespace k40::imaging {

/// Most source pictures one resource file is built from on the pages and the command line.
inline constexpr int kMaxResourceSources = 9;

/// The destination test of Generate: the up to three characters after the last "." of @p path
/// (its first three characters when it has no "."), compared without regard to case with "pic"
/// for the old form and "ap2" for the new one. @return true when they match.
bool resource_destination_ok(const std::string& path, ResourceForm form);

/// Reads a margin field as the picture pages do: leading blanks and one sign, then the digits up
/// to the first other character, as an unsigned 32-bit number (a minus sign wraps it modulo
/// 2^32, so "-5" is the signed margin -5); the rest is ignored.
/// @return true with @p margin set; false when the text does not start with a number.
bool parse_margin_field(const std::string& text, int32_t& margin);

}  // namespace k40::imaging
