// The simulated printer's control commands ("swipe ...", "fault ...", "preview FILE", ...), one a
// line: the standard input of k40-printer-sim, and of the window in its --simulate mode.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace k40::sim {

class PrinterSim;

/// Runs one control command on @p sim; what it did goes to the standard error stream.
/// @param flashPath the file "flash-save" writes when it names none (may be empty).
/// @return false for "quit", true for every other line.
bool run_sim_command(PrinterSim& sim, const std::string& line, const std::string& flashPath);

/// The text of the commands, for a program's help.
const char* sim_command_help();

/// The standard input as the source of control commands of a program that also runs in the
/// background (the window in --simulate mode): reading it never stops the program (SIGTTIN is
/// ignored). @return its descriptor.
int standard_command_input();

/// What read_command_input found besides bytes.
inline constexpr int kCommandInputEnded = 0;      ///< the end of the input
inline constexpr int kCommandInputUnusable = -1;  ///< no reading any more (a foreground terminal)
inline constexpr int kCommandInputNotYet = -2;    ///< nothing there yet; try again later

/// Reads what has arrived on @p fd into @p buffer (room for @p size bytes).
/// @return the bytes read, or one of the three codes above.
int read_command_input(int fd, char* buffer, size_t size);

/// Cuts arriving bytes into command lines (a CR before the LF is dropped).
class SimCommandLines {
  public:
    /// Adds @p count bytes. @return the lines they completed, in order.
    std::vector<std::string> add(const char* bytes, size_t count);

  private:
    std::string pending_;
};

}  // namespace k40::sim
