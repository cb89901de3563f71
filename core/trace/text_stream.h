// Text written to a standard stream or a trace file as one whole piece, with the system's line
// ends: on Windows every line of a text-mode stream (the standard streams, trace files) ends in CR
// LF, whether the text ends its lines in LF or already in CR LF (text mode itself would turn CR LF
// into CR CR LF); a binary stream, and every stream elsewhere, gets the text as it is.
//
// Thread safety: callers that share a stream serialise their writes (the trace module does).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace k40::trace {

/// @return @p text with every LF that has no CR before it preceded by one.
std::string crlf_line_ends(std::string_view text);

/// Writes @p text to @p stream (on Windows a text-mode stream in binary mode with CR LF line ends,
/// its mode restored afterwards) and flushes it. @return true when all of it was written.
bool write_text(std::FILE* stream, std::string_view text);

}  // namespace k40::trace
