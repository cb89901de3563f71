// The station's supervisor: one worker process (k40ctl station worker) per port, their event
// lines read as they come, a PortState per port, "stop" to all on request, and --repeat: the job
// run again on each new printer plugged into a port. Used by k40ctl station run and the station
// window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace k40::station {

enum class PortResult { Waiting, Running, Passed, Failed, Stopped };

/// "waiting", "running", "passed", "failed", "stopped": the words of the report and the table.
const char* port_result_word(PortResult result);

/// How one step of the job ended on a port.
struct StepOutcome {
    std::string kind;  ///< download, resources, inject, encryption, print, card-test
    PortResult result = PortResult::Waiting;  ///< Running while it runs; Waiting: not reached
    std::string reason;                       ///< why it failed or stopped
};

struct PortState {
    std::string port;  ///< as given, e.g. /dev/ttyUSB0 or COM3
    std::string
        usb_name;  ///< the printer's USB product name (serial::serial_devices), may be empty
    int step = -1, steps = 0;
    std::string step_kind;
    int64_t done = 0, total = 0, elapsed_ms = 0;  ///< the running step's transfer
    PortResult result = PortResult::Waiting;
    std::string reason;                 ///< why it failed/stopped
    std::string ksn;                    ///< the KSN injected, if any
    std::vector<StepOutcome> outcomes;  ///< each step's kind, result and reason (for the report)
    int runs = 0;                       ///< printers taken through on this port (--repeat)
    int failed_runs = 0;                ///< of those, the printers that failed
    std::vector<std::string> ksns;      ///< every KSN injected on this port, in order
    std::string note;                   ///< the worker's last line for the person ("Swipe a card")
    std::string errors;  ///< the worker's last lines on its error stream (kept for a failure)
};

struct StationOptions {
    std::string job_path;
    std::vector<std::string> ports;
    bool repeat = false;
    bool yes = false;                  ///< answer the download's questions with Yes (-y)
    std::string ledger;                ///< empty: the configured default
    std::string worker_program;        ///< path of k40ctl (default: beside the running program)
    std::string key_part1, key_part2;  ///< typed once; wiped after the workers got them
};

/// The results of StationSupervisor::wait.
inline constexpr int kStationPassed = 0;   ///< every printer passed
inline constexpr int kStationFailed = 1;   ///< at least one printer failed
inline constexpr int kStationStopped = 2;  ///< stopped on request, none failed

class StationObserver {  // called on the supervisor's own thread
  public:
    virtual ~StationObserver() = default;
    virtual void port_changed(const PortState& state) = 0;
};

class StationSupervisor {
  public:
    StationSupervisor();
    ~StationSupervisor();  ///< stops and waits for the workers still running
    StationSupervisor(const StationSupervisor&) = delete;
    StationSupervisor& operator=(const StationSupervisor&) = delete;

    /// Refuses a bad job / missing file / no port, and whatever preflight_job finds (file types,
    /// key files, typed keys, an IPEK on more than one printer, unanswered questions, a ledger
    /// that cannot be used), before any worker starts: returns the message.
    /// Else starts a worker per port on the supervisor's own thread and returns "".
    /// The key parts of @p options are taken over (the caller's copies may be wiped at once).
    std::string start(const StationOptions& options, StationObserver& observer);
    void request_stop();  ///< any thread: "stop" to every worker
    /// Any thread: ends every worker at once (a second Ctrl+C), whatever it is doing.
    void end_at_once();
    /// Blocks until every worker ended (with --repeat: until a stop was requested and the workers
    /// ended). @return kStationPassed only if all passed, else kStationFailed or kStationStopped.
    int wait();
    std::vector<PortState> states() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace k40::station
