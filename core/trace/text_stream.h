// Text written to a standard stream or a trace file as one whole piece, with the system's line
// ends: on Windows every line ends in CR LF, whether the text ends its lines in LF or already in
// CR LF (a text-mode stream would turn CR LF into CR CR LF); elsewhere the text goes out as it is.
//
// Thread safety: callers that share a stream serialise their writes (the trace module does).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace k40::trace {

/// @return @p text with every LF that has no CR before it preceded by one.
std::string crlf_line_ends(std::string_view text);

/// Writes @p text to @p stream (on Windows in binary mode with CR LF line ends, the stream's mode
/// restored afterwards) and flushes it. @return true when all of it was written.
bool write_text(std::FILE* stream, std::string_view text);

}  // namespace k40::trace
