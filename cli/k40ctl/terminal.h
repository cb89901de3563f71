// What k40ctl needs of the terminal and the system, the same on every system: whether a stream
// is a terminal, Ctrl-C, a line typed without echo, and the device that swallows output.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace k40::cli {

/// Set by Ctrl-C (SIGINT; on Windows also Ctrl-Break and closing the console); long jobs stop at
/// their next safe point.
extern std::atomic<bool> interrupted;
/// How many times Ctrl-C came (a second one ends what the first asked to stop gently).
extern std::atomic<int> interrupt_count;

/// Makes Ctrl-C set interrupted instead of ending the process.
void install_interrupt_handler();

/// Makes Ctrl-C and a request to end (SIGTERM; on Windows the console's close and shutdown
/// events, which install_interrupt_handler covers) set interrupted instead of ending the process.
void install_stop_handler();

/// @return true when the standard input (error stream) is a terminal or console.
bool stdin_is_terminal();
bool stderr_is_terminal();

/// @return true when the error stream is a terminal that takes the cursor moves of a table drawn
///         in place (ANSI escape sequences; not a TERM=dumb one); on Windows it switches the
///         console to them.
bool stderr_takes_cursor_moves();

/// The size of the terminal or console the error stream shows on, in character cells.
struct TerminalSize {
    size_t columns = 80;  ///< 80 when the system does not tell
    size_t rows = 0;      ///< 0 when the system does not tell
};
TerminalSize stderr_size();

/// @return true when the error stream's terminal shows UTF-8 text (the locale's character set,
///         on Windows the console's output code page).
bool stderr_takes_utf8();

/// Waits up to @p wait_ms for a line typed on the standard input (a terminal, in its line mode).
/// @return 1 with the line in @p line (UTF-8, without its line break), 0 when no line came yet
///         (also when a signal cut the wait short), -1 at the end of the input.
int read_typed_line(std::string& line, int wait_ms);

/// Turns echo off on the standard input while it exists, when that is a terminal, and back on.
class EchoOff {
  public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    struct Saved;                   // the terminal's settings, as the system keeps them
    std::unique_ptr<Saved> saved_;  // null when the input is no terminal
};

/// The device that swallows what is written to it: "/dev/null", on Windows "NUL".
const char* null_device();

/// The port the help texts' examples name: "/dev/ttyUSB0", on Windows "COM5".
const char* example_port();

}  // namespace k40::cli
