// The "CONSOLE" trace output and the terminal reset of a "dev" token: the part of the trace
// outputs that differs between systems.
#pragma once

#include <cstdio>

namespace k40::app::detail {

/// Opens the process's console for writing: on Windows "CONOUT$" (a console is allocated when
/// the process has none); elsewhere the terminal /dev/tty, else the standard error stream.
/// @return the stream, or null.
std::FILE* open_console();

/// Resets the terminal behind @p stream to sane line settings and clears its screen (what
/// `stty sane` and `clear` do; on Windows: clears a console's screen). A stream that is no
/// terminal is left alone.
void reset_terminal(std::FILE* stream);

}  // namespace k40::app::detail
