// The simulated printer as a program, shared by k40-printer-sim and `k40ctl sim`.
#pragma once

namespace k40::sim {

/// Parses the simulator's options from @p argv, starts it, prints the device path as the first
/// line of the standard output and answers until stopped (Ctrl-C, SIGTERM or the command
/// "quit" on the standard input). @return the process exit status.
int run_printer_sim(int argc, char** argv);

}  // namespace k40::sim
