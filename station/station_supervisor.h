// The station's supervisor: one worker process (k40ctl station worker) per port, their event
// lines read as they come, a PortState per port, "stop" to all on request, and --repeat: the job
// run again on each new printer plugged into a port. Used by k40ctl station run and the station
// window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "serials_file.h"

namespace k40::station {

/// Refused: the serial number given for the printer on the port was refused (not on the run
/// list, already done); the port waits for another.
enum class PortResult { Waiting, Running, Passed, Failed, Stopped, Refused };

/// "waiting", "running", "passed", "failed", "stopped", "refused": the words of the report and
/// the table.
const char* port_result_word(PortResult result);

/// How one step of the job ended on a port.
struct StepOutcome {
    std::string kind;  ///< download, resources, inject, encryption, print, card-test
    PortResult result = PortResult::Waiting;  ///< Running while it runs; Waiting: not reached
    std::string reason;                       ///< why it failed or stopped
    std::string started_utc, ended_utc;       ///< "YYYY-MM-DDTHH:MM:SSZ"; "" until then
};

struct PortState {
    std::string port;  ///< as given, e.g. /dev/ttyUSB0 or COM3
    std::string
        usb_name;  ///< the printer's USB product name (serial::serial_devices), may be empty
    int step = -1, steps = 0;
    std::string step_kind;
    int64_t done = 0, total = 0, elapsed_ms = 0;  ///< the running step's transfer
    PortResult result = PortResult::Waiting;
    std::string reason;  ///< why it failed/stopped
    /// The KSN whose key frame reached the line, if any, whether the printer took it or not:
    /// the ledger holds it spent. The step ksn_step that sent it says how it ended.
    std::string ksn;
    int ksn_step = -1;
    std::vector<StepOutcome> outcomes;  ///< each step's kind, result and reason (for the report)
    int runs = 0;                       ///< printers taken through on this port (--repeat)
    int failed_runs = 0;                ///< of those, the printers that failed
    std::vector<std::string> ksns;      ///< every KSN sent on this port (as ksn), in order
    std::string note;                   ///< the worker's last line for the person ("Swipe a card")
    std::string errors;  ///< the worker's last lines on its error stream (kept for a failure)
    std::string serial;  ///< the printer now on the port (or the last one, or the one refused)
    bool serial_wanted = false;          ///< a printer waits for its serial number (give_serial)
    std::string started_utc, ended_utc;  ///< the current/last printer's job ("" until then)
    bool stopping = false;               ///< a stop was asked; the worker has not ended yet
    /// Printers on this port whose serial ran the first time in this run, and of those the ones
    /// that passed: a bad port or hub shows up in these.
    int first_pass = 0, first_pass_passed = 0;
};

/// One printer's pass through the job, or its refusal (result Refused, no outcomes).
struct PrinterRun {
    std::string port, usb_name, serial;
    PortResult result = PortResult::Waiting;
    std::string reason;
    std::string started_utc, ended_utc;
    std::string ksn;  ///< the KSN sent to it, or ""
    std::vector<StepOutcome> outcomes;
};

/// The run reconciled against its run list.
struct RunReconciliation {
    std::string run_list;           ///< the list's file name as given
    std::vector<std::string> done;  ///< listed serials that passed
    /// Serials taken through the job that did not pass (failed or stopped) and were not done later.
    std::vector<std::string> failed;
    std::vector<std::string> refused;     ///< serials refused (each once, in order)
    std::vector<std::string> never_seen;  ///< listed serials never taken through the job
};

/// What a run does; the front end resolves every setting, so that all its workers (those started
/// later by --repeat too) do the same whatever changes in the settings meanwhile.
struct StationOptions {
    std::string job_path;
    std::vector<std::string> ports;
    bool repeat = false;
    bool yes = false;            ///< answer the download's questions with Yes (-y)
    std::string ledger;          ///< the key ledger's location; empty: the worker's default
    std::string log_folder;      ///< the injection log folder; empty: the worker's default
    std::string station;         ///< the station's name in the ledger; empty: the worker's default
    int32_t frame_size = 0;      ///< the download's block size; 0: the stored one
    int32_t baud = 0;            ///< the line's rate; 0: the stored one
    std::string worker_program;  ///< path of k40ctl (default: beside the running program)
    /// The key parts typed once, in the caller's locked memory: copied into the supervisor's own
    /// by start(), after which the caller may wipe them. Empty: none typed.
    std::string_view key_part1, key_part2;
    std::string operator_name;  ///< resolved by the front end (app::os_user_name() by default)
    std::string run_list;       ///< the run list's path; "" none
    /// Given serials (--serials FILE): a port's printers take its lines in order, without asking.
    std::vector<PortSerial> serials;
};

/// The results of StationSupervisor::wait.
inline constexpr int kStationPassed = 0;   ///< every printer passed
inline constexpr int kStationFailed = 1;   ///< at least one printer failed
inline constexpr int kStationStopped = 2;  ///< stopped on request, none failed
/// With a run list: all that ran passed, but listed serials were not done.
inline constexpr int kStationIncomplete = 3;

class StationObserver {  // called on the supervisor's own thread
  public:
    virtual ~StationObserver() = default;
    virtual void port_changed(const PortState& state) = 0;
    /// A printer on @p port waits for its serial number and none was given: the front end asks
    /// for it (the tile's field, a prompt) and answers with give_serial.
    virtual void serial_wanted(const std::string& port) { (void)port; }
};

/// How long workers get to stop at their next safe point when the station is closed or
/// destroyed, before they are ended at once.
inline constexpr int kStopGraceMs = 5000;

class StationSupervisor {
  public:
    StationSupervisor();
    /// Stops the workers still running and waits for them: those still running after
    /// kStopGraceMs are ended at once.
    ~StationSupervisor();
    StationSupervisor(const StationSupervisor&) = delete;
    StationSupervisor& operator=(const StationSupervisor&) = delete;

    /// Refuses a bad job / missing file / no port, and whatever preflight_job finds (file types,
    /// key files, typed keys, an IPEK on more than one printer, unanswered questions, a ledger
    /// that cannot be used), before any worker starts: returns the message.
    /// Else starts a worker per port on the supervisor's own thread and returns "".
    /// The key parts of @p options are copied into locked memory (the caller's may be wiped at
    /// once). Each worker gets on its standard input, never on its command line, the ledger's
    /// location and the key parts; then "stop" on request, and the end of its input when the
    /// supervisor ends (which stops it as "stop" does).
    std::string start(const StationOptions& options, StationObserver& observer);
    void request_stop();  ///< any thread: "stop" to every worker
    /// Any thread: ends every worker at once (a second Ctrl+C), whatever it is doing.
    void end_at_once();
    /// Any thread: "stop" to every worker, and those still running after @p grace_ms are ended
    /// at once (closing the window: a worker that hangs never holds it).
    void stop_within(int grace_ms);
    /// Blocks until every worker ended (with --repeat: until a stop was requested and the workers
    /// ended). @return kStationPassed only if all passed, else kStationFailed, kStationIncomplete
    /// (a run list's serials not all done) or kStationStopped, in that order.
    int wait();
    std::vector<PortState> states() const;

    /// Any thread: the serial number of the printer waiting on @p port (blanks around it
    /// removed). @return "" when taken (its job starts); else the refusal, and the port keeps
    /// waiting for another: serial_problem's text, "SN-999 is not on the run list run-42.txt",
    /// "SN-1 is already done in this run", "SN-1 is on /dev/ttyUSB1 now", or that the port
    /// waits for no serial.
    std::string give_serial(const std::string& port, const std::string& serial);
    /// Every printer taken through the job (and every refusal), in the order they ended.
    std::vector<PrinterRun> printers() const;
    /// The run against its run list (empty without one).
    RunReconciliation reconciliation() const;
    /// The station's name as the workers record it (resolved at start).
    const std::string& station_name() const;
    /// The operator's name as given in the options.
    const std::string& operator_name() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace k40::station
