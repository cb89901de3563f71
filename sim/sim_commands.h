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

/// Cuts arriving bytes into command lines (a CR before the LF is dropped).
class SimCommandLines {
  public:
    /// Adds @p count bytes. @return the lines they completed, in order.
    std::vector<std::string> add(const char* bytes, size_t count);

  private:
    std::string pending_;
};

}  // namespace k40::sim
