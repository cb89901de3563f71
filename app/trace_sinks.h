// The trace outputs named by a configuration value: "CONSOLE" or file names.
//
// Thread safety: call at start-up, before worker threads exist.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace k40::app {

/// Opens the output named by @p token, unbuffered, so that every trace line arrives at once:
/// - "CONSOLE" (exactly): on Windows the process's console "CONOUT$" (allocated when it has
///   none); elsewhere the process's terminal /dev/tty when it has one, else the standard error
///   stream;
/// - anything else: the file of that name, created or emptied. A token containing "dev" that
///   names a terminal gets its line settings reset to sane values and its screen cleared (with
///   termios and escape sequences, on Windows the console functions; nothing is handed to a
///   shell).
/// @return the stream (owned by the caller; close it with close_sink_list), or null when it
///         cannot be opened.
std::FILE* open_trace_sink(const std::string& token);

/// Splits @p value at blanks, tabs, commas and semicolons and opens each token with
/// open_trace_sink, in order; tokens that cannot be opened are skipped.
/// @return the open streams; empty for a value without tokens.
std::vector<std::FILE*> open_sink_list(const std::string& value);

/// Closes the streams of @p sinks (the standard error stream stays open) and empties the list.
void close_sink_list(std::vector<std::FILE*>& sinks);

}  // namespace k40::app
