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

/// A program running beside the test, for what a user does while it runs (Ctrl-C).
/// run_program is the same, waited for at once.
class RunningProgram {
  public:
    /// Starts @p argv with @p input on its standard input, in the folder @p folder (empty: this
    /// process's); with @p errorOnTerminal its error stream is a terminal (a pseudo-terminal
    /// whose output is what err collects, line ends as CR LF). With @p keepInput its input stays
    /// open after @p input until closeInput().
    explicit RunningProgram(const std::vector<std::string>& argv, const std::string& input = "",
                            const std::string& folder = "", bool errorOnTerminal = false,
                            bool keepInput = false);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    /// Sends @p signal_number to it.
    void signal(int signal_number);
    /// Reads its error stream until @p text has appeared or @p wait_ms have passed.
    /// @return true when the text appeared.
    bool waitForError(const std::string& text, int wait_ms);
    /// The same for its standard output.
    bool waitForOutput(const std::string& text, int wait_ms);
    /// Ends its standard input (kept open by keepInput).
    void closeInput();
    /// Waits for its end. @return its exit status and everything it wrote.
    ProgramResult wait();
    /// Its process id (-1 when it did not start).
    pid_t pid() const { return pid_; }

  private:
    bool readSome(int wait_ms);
    bool waitFor(const std::string& text, const std::string& seen, int wait_ms);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    ProgramResult result_;
};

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
