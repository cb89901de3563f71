// Trace output of the device library.
//
// Trace lines have the form "%d:%s,%d,<message>" filled with 0, the source file's base name
// and the source line (use TRACE_WHERE for those three arguments). Lines written with
// trace_printf go to every installed trace sink, in order, and nowhere when none is installed.
// Some lines go straight to the error or output stream; those go through trace_err_printf and
// trace_out_printf, whose streams tests may replace to capture everything the library writes.
//
// Thread safety: every function here may be called from any thread. Each call formats its text
// once and writes it to a stream as one whole, so lines of different threads never mix.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace k40::trace {

/// The three leading fields of a trace line: the constant 0, the base name of the calling
/// source file and its line number. Use as `trace_printf("%d:%s,%d,begin %d\n", TRACE_WHERE, 999)`.
#define TRACE_WHERE 0, ::k40::trace::source_base_name(__FILE__), __LINE__

/// The same three fields with a module name of the caller's choice instead of the file's name:
/// for modules whose printed name is kept while their file carries a more telling one.
#define TRACE_AT(module) 0, module, __LINE__

/// @return the part of @p path after its last path separator (backslash, and on POSIX also
///         the slash), or the whole path when it has none. Never null for a non-null path.
const char* source_base_name(const char* path);

/// Writes the formatted text to every trace sink. @return 0.
int trace_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Writes the formatted text to the error stream (standard error unless replaced). @return 0.
int trace_err_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Writes the formatted text to the output stream (standard output unless replaced). @return 0.
int trace_out_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Hex-dump trace on the output stream: the header line "<label> <count> bytes:\r\n", then, unless
/// @p header_only is set, 16 bytes per line as "%02x " with their printable characters beside.
/// Key material is always dumped with @p header_only set.
void trace_hex_dump(const char* label, const uint8_t* bytes, int32_t count,
                    bool header_only = false);

/// Replaces the list of trace sinks. The streams stay owned by the caller and must stay open
/// until they are replaced. An empty list makes trace_printf write nothing.
void set_trace_sinks(std::vector<std::FILE*> sinks);

/// @return a copy of the current list of trace sinks.
std::vector<std::FILE*> trace_sinks();

/// Replaces the error and output streams; a null stream restores the standard one.
void set_error_stream(std::FILE* stream);
void set_output_stream(std::FILE* stream);

}  // namespace k40::trace
