// Child processes with pipes on their standard streams, read together without blocking on any one
// of them: the station's worker processes. POSIX: posix_spawn and poll; Windows: CreateProcessW
// and a reader thread per stream, every process in a Job object that ends them all when the
// supervisor's process ends, however it ends.
//
// Thread safety: one thread uses the group; wake() may be called from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace k40::station {

/// What a process of a group produced.
struct ProcessOutput {
    enum class Kind { Out, Err, Ended };
    size_t process = 0;  ///< the index start() returned
    Kind kind = Kind::Out;
    std::string bytes;  ///< Out, Err: what was read
    int exit_code = 0;  ///< Ended: the exit status (128 + signal number after a signal)
};

class ProcessGroup {
  public:
    ProcessGroup();
    ~ProcessGroup();  ///< ends the processes still running (they are killed) and reaps them
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;

    /// Starts @p program with @p arguments (not the program's name), in a process group of its own
    /// so that Ctrl+C in the terminal reaches only this process. @return its index, or -1 with
    /// the reason in @p error.
    int start(const std::string& program, const std::vector<std::string>& arguments,
              std::string& error);
    /// Writes @p text to the process's standard input (straight from the caller's memory: no
    /// copy of it is made). @return false when it has ended.
    bool write(size_t process, std::string_view text);
    /// Ends the process at once (SIGKILL; TerminateProcess).
    void kill(size_t process);
    /// Waits at most @p timeout_ms for output or the end of a process, or a wake(). @return what
    /// arrived, possibly nothing.
    std::vector<ProcessOutput> wait(int timeout_ms);
    /// Any thread: makes a wait() that runs return at once.
    void wake();
    /// Processes that have not yet been reported Ended.
    size_t running() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// The path of k40ctl beside the running program ("k40ctl.exe" on Windows).
std::string default_worker_program();

/// In a worker, first thing: asks the system to end this process with its supervisor. On Linux
/// the death of the thread that started it sends it SIGTERM (PR_SET_PDEATHSIG), which the
/// worker takes as a stop; on Windows the group's Job object ends its processes with the
/// supervisor. Either way the end of the worker's standard input, which comes when the
/// supervisor ends however it ends, stops the worker too; on POSIX a write to a supervisor that
/// has gone fails instead of ending the worker (SIGPIPE is ignored).
void end_with_supervisor();

}  // namespace k40::station
