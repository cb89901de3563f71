// The station's worker: one printer taken through a job's steps in this process, each step the
// same job the matching k40ctl command runs, reported as event lines (worker_events.h).
//
// The device library's state is process-wide, so one worker runs per process; the supervisor
// starts one per printer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "injection_guard.h"
#include "key_file.h"

namespace k40::station {

/// Where the event lines go: each call gets one whole line (with its "\n"), from the worker's
/// thread or the download's; the worker never calls it from two threads at once.
using EventSink = std::function<void(const std::string& line)>;

struct WorkerOptions {
    std::string job_path;
    std::string port;           ///< a device path or COMn
    std::string serial;         ///< the printer's own serial number (printer_serial.h)
    std::string operator_name;  ///< who runs the station
    int32_t baud = 115200;      ///< the line's rate
    bool yes = false;           ///< answers the download's and a long print's questions with Yes
    /// The key ledger's site: its location, the station and the version; the worker fills in
    /// the port.
    ledger::InjectionSite site;
    std::string log_folder;  ///< the injection log folder
    /// The key parts typed once for the session, for inject steps without a key file; null or
    /// empty when none were typed.
    const keys::KeyParts* typed_keys = nullptr;
};

/// The worker's results (its exit codes).
inline constexpr int kWorkerPassed = 0;
inline constexpr int kWorkerFailed = 1;
inline constexpr int kWorkerStopped = 4;

/// Reads the job, opens the port and runs the steps in order (a serial number that is not one
/// fails the first step before the port opens; each download file's SHA-256 is computed before it
/// is sent and a file that no longer has its pinned digest is refused, nothing sent), writing
/// "job", then per step "step", its "progress", "ksn" and "note" lines and "passed", "failed" or
/// "stopped", and last "done". The first failure ends the run (the port that does not open fails
/// the first step). Setting @p stop (from any thread, or a signal handler) stops the run the way
/// Cancel does: a download at its next block, a picture print between two commands (ending it with
/// EOT), a card test's wait at once; an injection or a text print is waited for, and the run stops
/// before the next step. Closes the port at the end.
/// @return kWorkerPassed, kWorkerFailed or kWorkerStopped.
int run_station_worker(const WorkerOptions& options, const EventSink& sink,
                       const std::atomic<bool>& stop);

}  // namespace k40::station
