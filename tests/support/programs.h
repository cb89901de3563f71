// Running the project's programs as a user would: as separate processes.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace k40::test {

struct ProgramResult {
    int status = -1;  ///< exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

/// Runs @p argv (argv[0] is the program path) with @p input on its standard input, in the folder
/// @p folder (empty: this process's), waits for it and returns its exit status and both output
/// streams.
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input = "",
                          const std::string& folder = "");

/// k40-printer-sim as a separate process; its first output line is the device to open.
class SimProcess {
  public:
    /// Starts the simulator with @p extra_args. device() is empty when it did not start.
    explicit SimProcess(const std::vector<std::string>& extra_args = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& device() const { return device_; }
    /// Sends one control command line.
    void command(const std::string& line);
    /// Stops it with SIGTERM. @return its exit status (-1 when it did not exit normally).
    int stop();

  private:
    pid_t pid_ = -1;
    std::FILE* commands_ = nullptr;
    std::FILE* output_ = nullptr;
    std::string device_;
};

}  // namespace k40::test
