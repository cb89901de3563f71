// The supervisor's thread: starts a worker per port, turns their event lines into PortStates,
// sends "stop" on request and, with --repeat, watches each port for the next printer.
#include "station_supervisor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "crypto/secure_memory.h"
#include "download/download_thread.h"
#include "job_file.h"
#include "job_preflight.h"
#include "ledger_ksn.h"
#include "port_presence.h"
#include "printer_serial.h"
#include "request_checks.h"
#include "run_list.h"
#include "settings_store.h"
#include "station_ledger.h"
#include "worker_events.h"
#include "worker_process.h"

namespace k40::station {

const char* port_result_word(PortResult result) {
    switch (result) {
        case PortResult::Waiting:
            return "waiting";
        case PortResult::Running:
            return "running";
        case PortResult::Passed:
            return "passed";
        case PortResult::Failed:
            return "failed";
        case PortResult::Stopped:
            return "stopped";
        case PortResult::Refused:
            return "refused";
    }
    return "waiting";
}

namespace {

// The job read and every file it names present, before any worker starts; @p kinds gets the
// kind of each step, so that the report names steps a printer never reached.
bool check_job_file(const std::string& path, std::string& error, std::vector<std::string>& kinds,
                    JobFile& job) {
    JobLoad load = load_job_file(path);
    error = load.error;
    kinds.clear();
    for (const JobStep& step : load.job.steps) {
        kinds.emplace_back(step_kind_name(step.kind));
    }
    job = std::move(load.job);
    return error.empty();
}

// Every step of the job, none reached yet.
std::vector<StepOutcome> steps_not_reached(const std::vector<std::string>& kinds) {
    std::vector<StepOutcome> outcomes(kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        outcomes[i].kind = kinds[i];
    }
    return outcomes;
}

constexpr int kHotPlugPollMs = 500;
constexpr size_t kErrorsKept = 4096;
// Workers starting at once. A worker's start (loading the program, opening the ledger) takes the
// processor for a moment: 64 at once would keep the window's thread waiting for its turn. A
// worker counts as starting until its first output or its end.
constexpr size_t kStartingAtOnce = 4;
constexpr const char* kOverlongLine = "(a line of the worker over 64 KiB was dropped)\n";

// What every worker reads first on its standard input: "ledger<TAB><location>" and
// "keys<TAB><part1><TAB><part2>" ("keys" alone without typed keys), a line each, into
// @p buffer's locked memory. @return its length, or 0 when the buffer could not be had.
size_t write_setup(const StationOptions& options, std::unique_ptr<crypto::SecureBuffer>& buffer) {
    const bool typed = !options.key_part1.empty() || !options.key_part2.empty();
    const std::string ledger = "ledger\t" + options.ledger + "\n";
    const size_t length = ledger.size() + 4 +
                          (typed ? 2 + options.key_part1.size() + options.key_part2.size() : 0) + 1;
    buffer = std::make_unique<crypto::SecureBuffer>(length);
    if (buffer->size() < length) {
        return 0;
    }
    char* text = reinterpret_cast<char*>(buffer->data());
    size_t at = 0;
    const auto put = [&](std::string_view part) {
        std::memcpy(text + at, part.data(), part.size());
        at += part.size();
    };
    put(ledger);
    put("keys");
    if (typed) {
        put("\t");
        put(options.key_part1);
        put("\t");
        put(options.key_part2);
    }
    put("\n");
    return at;
}

// Where a port is in its life: a printer waiting for its serial number, its job running, and
// under --repeat the wait for the next printer.
enum class Phase { AwaitSerial, Running, AwaitUnplug, AwaitPlug, Idle };

struct Slot {
    PortState state;
    int process = -1;
    EventLineReader lines;  // the worker's output, cut into lines
    bool sawDone = false;
    bool killed = false;
    std::string killReason;  // why it was ended at once
    Phase phase = Phase::Idle;
    std::string identity;            // the printer the last run was on (--repeat)
    int plugSeen = 0;                // polls the port has been present while waiting for a printer
    std::vector<std::string> given;  // the serials given for this port's printers, in order
    size_t nextGiven = 0;
    std::string pendingSerial;  // taken by give_serial; its job starts on the supervisor's thread
    bool changed = false;       // changed on another thread: notify on the supervisor's
    bool firstPass = false;     // the running printer's serial runs the first time in this run
    bool starting = false;      // its worker has started and said nothing yet
    std::string queuedSerial;   // its worker waits for its turn to start, for this serial
};

PortResult result_of_done(const std::string& word) {
    if (word == "passed") {
        return PortResult::Passed;
    }
    return word == "stopped" ? PortResult::Stopped : PortResult::Failed;
}

void keep_errors(PortState& state, const std::string& bytes) {
    state.errors += bytes;
    if (state.errors.size() > kErrorsKept) {
        state.errors.erase(0, state.errors.size() - kErrorsKept);
    }
}

std::string last_line(const std::string& text) {
    size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) {
        return {};
    }
    const size_t start = text.find_last_of('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end + 1 - (start == std::string::npos ? 0 : start + 1));
}

// Whether @p event fits the job the station checked: a step index within its steps, the step
// count its own (an index from a worker is never trusted to size anything).
bool fits_job(const WorkerEvent& event, size_t steps) {
    switch (event.kind) {
        case EventKind::Job:
            return event.index >= 0 && static_cast<size_t>(event.index) == steps;
        case EventKind::Done:
            return true;
        default:
            return event.index >= 0 && static_cast<size_t>(event.index) < steps;
    }
}

// Applies one event of the worker to its port's state, whose outcomes hold a place for each step
// of the job (fits_job has passed).
void apply_event(Slot& slot, const WorkerEvent& event) {
    PortState& state = slot.state;
    auto outcome = [&state](int index) { return &state.outcomes.at(static_cast<size_t>(index)); };
    switch (event.kind) {
        case EventKind::Job:
            state.steps = event.index;
            break;
        case EventKind::Step:
            state.step = event.index;
            state.step_kind = event.text;
            state.done = state.total = state.elapsed_ms = 0;
            state.note.clear();
            *outcome(event.index) = {
                event.text, PortResult::Running, {}, ledger::utc_now_text(), {}};
            break;
        case EventKind::Progress:
            state.done = event.done;
            state.total = event.total;
            state.elapsed_ms = event.elapsed_ms;
            break;
        case EventKind::Ksn:
            state.ksn = event.text;
            state.ksn_step = event.index;
            state.ksns.push_back(event.text);
            break;
        case EventKind::Note:
            state.note = event.text;
            break;
        case EventKind::Passed:
        case EventKind::Failed:
        case EventKind::Stopped: {
            StepOutcome* step = outcome(event.index);
            step->result = event.kind == EventKind::Passed   ? PortResult::Passed
                           : event.kind == EventKind::Failed ? PortResult::Failed
                                                             : PortResult::Stopped;
            step->reason = event.text;
            step->ended_utc = ledger::utc_now_text();
            if (event.kind != EventKind::Passed) {
                state.reason = event.text;
            }
            break;
        }
        case EventKind::Done:
            slot.sawDone = true;
            state.result = result_of_done(event.text);
            break;
    }
}

}  // namespace

struct StationSupervisor::Impl {
    StationOptions options;
    StationObserver* observer = nullptr;
    ProcessGroup group;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<Slot> slots;
    std::vector<std::string> stepKinds;           // the job's steps, as checked before the start
    std::unique_ptr<crypto::SecureBuffer> setup;  // what the workers read first (write_setup)
    size_t setupLength = 0;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> killRequested{false};
    // When a stop_within's grace ends (steady clock, ms); 0: none asked.
    std::atomic<int64_t> killAtMs{0};
    bool stopSent = false;
    std::string stationName;
    std::vector<std::string> runList;  // the run list's serials; empty: none
    std::set<std::string> listed;      // the same, to look up
    // Under the mutex: the serials that passed, that were taken through the job, and refused.
    std::set<std::string> done, ran;
    std::vector<std::string> refused;
    std::vector<PrinterRun> runs;  // every printer, in the order they ended
    // The supervisor's thread only: the workers starting now, and the ports waiting to start one.
    size_t starting = 0;
    std::deque<size_t> queued;

    void notify(size_t index) {
        PortState copy;
        {
            std::lock_guard lock(mutex);
            copy = slots[index].state;
        }
        observer->port_changed(copy);
    }

    // The options of k40ctl itself come before the command; the ledger's location, which may
    // hold a password, goes on the standard input instead (write_setup).
    std::vector<std::string> worker_arguments(const std::string& port) const {
        std::vector<std::string> arguments;
        if (options.yes) {
            arguments.emplace_back("--yes");
        }
        if (!options.log_folder.empty()) {
            arguments.insert(arguments.end(), {"--log-dir", options.log_folder});
        }
        if (options.frame_size != 0) {
            arguments.insert(arguments.end(), {"--frame-size", std::to_string(options.frame_size)});
        }
        if (options.baud != 0) {
            arguments.insert(arguments.end(), {"--baud", std::to_string(options.baud)});
        }
        arguments.insert(arguments.end(), {"station", "worker", options.job_path, "--port", port,
                                           "--station", stationName});
        return arguments;
    }

    // Why the printer on port @p index may not take @p serial, or "". Under the mutex.
    std::string refusal(size_t index, const std::string& serial) const {
        if (!runList.empty() && listed.count(serial) == 0) {
            return serial + " is not on the run list " + options.run_list;
        }
        if (done.count(serial) != 0) {
            return serial + " is already done in this run";
        }
        for (size_t i = 0; i < slots.size(); ++i) {
            const Slot& other = slots[i];
            const bool busy =
                (other.process >= 0 && !other.sawDone && other.state.serial == serial) ||
                other.pendingSerial == serial;
            if (i != index && busy) {
                return serial + " is on " + other.state.port + " now";
            }
        }
        return "";
    }

    // The printer on port @p index refused with @p serial: the port waits for another. Under the
    // mutex.
    void refuse(size_t index, const std::string& serial, const std::string& why) {
        PortState& state = slots[index].state;
        state.result = PortResult::Refused;
        state.reason = why;
        state.serial = serial;
        const std::string now = ledger::utc_now_text();
        runs.push_back(
            {state.port, state.usb_name, serial, PortResult::Refused, why, now, now, "", {}});
        if (std::find(refused.begin(), refused.end(), serial) == refused.end()) {
            refused.push_back(serial);
        }
    }

    // The printer on port @p index needs its serial number: the next one given for the port
    // (refused ones skipped), else the front end is asked. Supervisor's thread.
    void want_serial(size_t index) {
        Slot& slot = slots[index];
        std::unique_lock lock(mutex);
        slot.phase = Phase::AwaitSerial;
        PortState& state = slot.state;
        state.step = -1;
        state.step_kind.clear();
        state.done = state.total = state.elapsed_ms = 0;
        state.note.clear();
        if (state.result != PortResult::Refused) {
            state.result = PortResult::Waiting;
            state.reason.clear();
        }
        while (slot.nextGiven < slot.given.size()) {
            const std::string serial = slot.given[slot.nextGiven++];
            if (std::string why = refusal(index, serial); !why.empty()) {
                refuse(index, serial, why);
                continue;
            }
            lock.unlock();
            start_worker(index, serial);
            return;
        }
        state.serial_wanted = true;
        const std::string port = state.port;
        lock.unlock();
        observer->serial_wanted(port);
        notify(index);
    }

    void start_worker(size_t index, const std::string& serial) {
        Slot& slot = slots[index];
        // Read before the lock: the window's thread waits for it to show the ports.
        std::string identity = port_identity(slot.state.port);
        {
            std::lock_guard lock(mutex);
            PortState& state = slot.state;
            state.serial = serial;
            state.serial_wanted = false;
            state.stopping = false;
            state.started_utc = ledger::utc_now_text();
            state.ended_utc.clear();
            slot.pendingSerial.clear();
            slot.firstPass = ran.insert(serial).second;
            state.step = -1;
            state.steps = static_cast<int>(stepKinds.size());
            state.step_kind.clear();
            state.done = state.total = state.elapsed_ms = 0;
            state.result = PortResult::Running;
            state.reason.clear();
            state.ksn.clear();
            state.ksn_step = -1;
            state.outcomes = steps_not_reached(stepKinds);
            state.note.clear();
            state.errors.clear();
            slot.lines = EventLineReader();
            slot.sawDone = false;
            slot.killed = false;
            slot.phase = Phase::Running;
            slot.identity = std::move(identity);
        }
        if (starting >= kStartingAtOnce) {
            slot.queuedSerial = serial;
            queued.push_back(index);
            notify(index);
            return;
        }
        spawn_worker(index, serial);
    }

    // Starts the worker of the printer begun on @p index, and gives it its setup and printer.
    void spawn_worker(size_t index, const std::string& serial) {
        Slot& slot = slots[index];
        std::string error;
        const int process =
            group.start(options.worker_program, worker_arguments(slot.state.port), error);
        if (process < 0) {
            std::lock_guard lock(mutex);
            slot.state.result = PortResult::Failed;
            slot.state.reason = "The worker did not start: " + error;
            printer_ended(slot);
        } else {
            {
                std::lock_guard lock(mutex);  // give_serial looks at it
                slot.process = process;
            }
            slot.starting = true;
            ++starting;
            group.write(static_cast<size_t>(process),
                        {reinterpret_cast<const char*>(setup->data()), setupLength});
            group.write(static_cast<size_t>(process),
                        "printer\t" + serial + "\t" + options.operator_name + "\n");
        }
        notify(index);
    }

    // The printer's job on @p slot has ended with its state's result: counted, kept for the
    // report, and the port goes on to the next printer (--repeat) or rests. Under the mutex.
    void printer_ended(Slot& slot) {
        PortState& state = slot.state;
        state.ended_utc = ledger::utc_now_text();
        state.stopping = false;
        state.runs++;
        const bool passed = state.result == PortResult::Passed;
        state.failed_runs += state.result == PortResult::Failed ? 1 : 0;
        if (slot.firstPass) {
            state.first_pass++;
            state.first_pass_passed += passed ? 1 : 0;
        }
        if (passed) {
            done.insert(state.serial);
        }
        runs.push_back({state.port, state.usb_name, state.serial, state.result, state.reason,
                        state.started_utc, state.ended_utc, state.ksn, state.outcomes});
        slot.process = -1;
        slot.phase = options.repeat && !stopRequested ? Phase::AwaitUnplug : Phase::Idle;
        slot.plugSeen = 0;
    }

    // A worker that said something, or ended, has started: the next waiting one may start.
    void started(Slot& slot) {
        if (std::exchange(slot.starting, false)) {
            --starting;
        }
    }

    // The workers waiting for their turn start while fewer than kStartingAtOnce are starting;
    // after a stop they never start.
    void start_queued() {
        while (!queued.empty() && (starting < kStartingAtOnce || stopRequested || killRequested)) {
            const size_t index = queued.front();
            queued.pop_front();
            Slot& slot = slots[index];
            const std::string serial = std::exchange(slot.queuedSerial, {});
            if (stopRequested || killRequested) {
                {
                    std::lock_guard lock(mutex);
                    slot.state.result = PortResult::Stopped;
                    slot.state.reason = "Stopped before its job started";
                    printer_ended(slot);
                }
                notify(index);
                continue;
            }
            spawn_worker(index, serial);
        }
    }

    // A line that is no event of this job is kept with the worker's errors.
    void worker_output(size_t index, const std::string& bytes) {
        Slot& slot = slots[index];
        started(slot);
        const auto line = [&](std::string_view text) {
            WorkerEvent event;
            {
                std::lock_guard lock(mutex);
                if (parse_event_line(text, event) && fits_job(event, stepKinds.size())) {
                    apply_event(slot, event);
                    if (slot.sawDone && slot.state.result == PortResult::Passed) {
                        done.insert(slot.state.serial);  // done now, though its worker still ends
                    }
                } else {
                    keep_errors(slot.state, std::string(text) + "\n");
                }
            }
            notify(index);
        };
        const auto overlong = [&] {
            std::lock_guard lock(mutex);
            keep_errors(slot.state, kOverlongLine);
        };
        slot.lines.take(bytes, line, overlong);
    }

    void worker_ended(size_t index, int exitCode) {
        Slot& slot = slots[index];
        started(slot);
        {
            std::lock_guard lock(mutex);
            PortState& state = slot.state;
            if (!slot.sawDone) {
                state.result = slot.killed ? PortResult::Stopped : PortResult::Failed;
                const std::string said = last_line(state.errors);
                state.reason = slot.killed ? slot.killReason
                                           : "The worker ended without a result (exit status " +
                                                 std::to_string(exitCode) + ")" +
                                                 (said.empty() ? "" : ": " + said);
            }
            printer_ended(slot);
        }
        notify(index);
    }

    size_t slot_of(size_t process) const {
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].process == static_cast<int>(process)) {
                return i;
            }
        }
        return slots.size();
    }

    // --repeat: a printer unplugged (the node gone, or another printer's identity on it) and the
    // next one plugged in starts the job again on that port.
    void watch_ports() {
        for (size_t i = 0; i < slots.size(); ++i) {
            Slot& slot = slots[i];
            if (slot.phase != Phase::AwaitUnplug && slot.phase != Phase::AwaitPlug) {
                continue;
            }
            const std::string now = port_identity(slot.state.port);
            if (slot.phase == Phase::AwaitUnplug) {
                if (now.empty()) {
                    std::lock_guard lock(mutex);  // give_serial looks at it
                    slot.phase = Phase::AwaitPlug;
                } else if (now != slot.identity) {
                    refresh_usb_name(i);
                    want_serial(i);
                }
                continue;
            }
            slot.plugSeen = now.empty() ? 0 : slot.plugSeen + 1;
            if (slot.plugSeen >= 2) {  // present for one more poll: its node is ready
                refresh_usb_name(i);
                want_serial(i);
            }
        }
    }

    void refresh_usb_name(size_t index) {
        const std::string name = port_usb_name(slots[index].state.port);
        std::lock_guard lock(mutex);
        slots[index].state.usb_name = name;
    }

    // "stop" to every worker; their ports show "stopping" at once, and ports waiting for a
    // printer or its serial number rest.
    void send_stop() {
        stopSent = true;
        for (size_t i = 0; i < slots.size(); ++i) {
            Slot& slot = slots[i];
            {
                std::lock_guard lock(mutex);
                if (slot.process >= 0) {
                    group.write(static_cast<size_t>(slot.process), "stop\n");
                    slot.state.stopping = !slot.sawDone;
                }
                if (slot.phase != Phase::Running) {
                    slot.phase = Phase::Idle;
                    slot.pendingSerial.clear();
                    slot.state.serial_wanted = false;
                }
            }
            notify(i);
        }
    }

    // Serials given on other threads: their jobs start; refusals are shown.
    void take_given_serials() {
        for (size_t i = 0; i < slots.size(); ++i) {
            std::string serial;
            bool changed = false;
            {
                std::lock_guard lock(mutex);
                Slot& slot = slots[i];
                changed = std::exchange(slot.changed, false);
                if (slot.phase == Phase::AwaitSerial && !slot.pendingSerial.empty()) {
                    serial = slot.pendingSerial;
                }
            }
            if (!serial.empty()) {
                start_worker(i, serial);
            } else if (changed) {
                notify(i);
            }
        }
    }

    bool awaiting_serials() const {
        std::lock_guard lock(mutex);
        for (const Slot& slot : slots) {
            if (slot.phase == Phase::AwaitSerial) {
                return true;
            }
        }
        return false;
    }

    void kill_all(const std::string& reason) {
        for (Slot& slot : slots) {
            if (slot.process >= 0 && !slot.killed) {
                slot.killed = true;
                slot.killReason = reason;
                group.kill(static_cast<size_t>(slot.process));
            }
        }
    }

    bool waiting_for_printers() const {
        for (const Slot& slot : slots) {
            if (slot.phase == Phase::AwaitUnplug || slot.phase == Phase::AwaitPlug ||
                slot.phase == Phase::AwaitSerial) {
                return true;
            }
        }
        return false;
    }

    void wipe_keys() {
        if (setup) {
            setup->wipe();
            setupLength = 0;
        }
    }

    // A stop_within's grace has ended.
    bool grace_ended() const {
        const int64_t at = killAtMs;
        return at != 0 && now_ms() >= at;
    }

    static int64_t now_ms() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void run() {
        for (size_t i = 0; i < slots.size(); ++i) {
            if (!stopRequested) {
                want_serial(i);
            }
        }
        auto lastPoll = std::chrono::steady_clock::now();
        for (;;) {
            if (stopRequested && !stopSent) {
                send_stop();
            }
            take_given_serials();
            if (!options.repeat && setupLength != 0 && queued.empty() && !awaiting_serials()) {
                wipe_keys();  // every worker has its keys
            }
            if (killRequested) {
                kill_all("Ended at once (second stop)");
            } else if (grace_ended()) {
                kill_all("Ended at once: it had not stopped when the station closed");
            }
            start_queued();
            if (group.running() == 0 && queued.empty() && !waiting_for_printers()) {
                break;
            }
            for (const ProcessOutput& output : group.wait(kHotPlugPollMs)) {
                const size_t index = slot_of(output.process);
                if (index == slots.size()) {
                    continue;
                }
                if (output.kind == ProcessOutput::Kind::Out) {
                    worker_output(index, output.bytes);
                } else if (output.kind == ProcessOutput::Kind::Err) {
                    std::lock_guard lock(mutex);
                    keep_errors(slots[index].state, output.bytes);
                } else {
                    worker_ended(index, output.exit_code);
                }
            }
            const auto now = std::chrono::steady_clock::now();
            if (options.repeat && !stopRequested &&
                now - lastPoll >= std::chrono::milliseconds(kHotPlugPollMs)) {
                lastPoll = now;
                watch_ports();
            }
        }
        wipe_keys();
    }

    std::string check(const StationOptions& given);
    std::string check_serials(const StationOptions& given);
};

// The run list read, the given serials each for a port of the run, the operator's name one line.
std::string StationSupervisor::Impl::check_serials(const StationOptions& given) {
    if (std::string problem = ledger::operator_name_problem(given.operator_name);
        !problem.empty()) {
        return problem;
    }
    runList.clear();
    listed.clear();
    if (!given.run_list.empty()) {
        RunListLoad load = load_run_list(given.run_list);
        if (!load.error.empty()) {
            return load.error;
        }
        runList = std::move(load.serials);
        listed.insert(runList.begin(), runList.end());
    }
    for (const PortSerial& entry : given.serials) {
        if (std::string problem = serial_problem(entry.serial); !problem.empty()) {
            return entry.port + ": " + entry.serial + ": " + problem;
        }
        const bool known =
            std::any_of(given.ports.begin(), given.ports.end(), [&](const auto& port) {
                return port == entry.port || port_location(port) == port_location(entry.port);
            });
        if (!known) {
            return entry.port + ": a serial number is given for a port that is not in this run";
        }
    }
    return "";
}

std::string StationSupervisor::Impl::check(const StationOptions& given) {
    if (given.ports.empty()) {
        return "No port given: name one with --port, or take every port with --all-ports.";
    }
    if (given.ledger.find_first_of("\r\n") != std::string::npos) {
        return "The key ledger's location holds a line break.";
    }
    std::string error;
    JobFile job;
    if (!check_job_file(given.job_path, error, stepKinds, job)) {
        return error;
    }
    std::vector<std::string> seen;
    for (const std::string& port : given.ports) {
        const std::string identity = port_identity(port);
        if (identity.empty()) {
            return port + ": no such port";
        }
        const std::string place = port_location(port);
        for (const std::string& earlier : seen) {
            if (earlier == place) {
                return port + ": the port is given twice";
            }
        }
        seen.push_back(place);
    }
    if (std::string problem = check_serials(given); !problem.empty()) {
        return problem;
    }
    return preflight_job(job, {given.ports.size(), given.repeat, given.yes, given.ledger,
                               given.key_part1, given.key_part2, download::frameSize.load()});
}

StationSupervisor::StationSupervisor() : impl_(std::make_unique<Impl>()) {}

StationSupervisor::~StationSupervisor() {
    if (impl_->thread.joinable()) {
        stop_within(kStopGraceMs);
        impl_->thread.join();
    }
}

std::string StationSupervisor::start(const StationOptions& options, StationObserver& observer) {
    if (impl_->thread.joinable()) {
        return "The station is already running.";
    }
    std::string problem = impl_->check(options);
    if (!problem.empty()) {
        return problem;
    }
    impl_->setupLength = write_setup(options, impl_->setup);
    if (impl_->setupLength == 0) {
        return "No locked memory for the key parts.";
    }
    impl_->options = options;
    impl_->options.key_part1 = {};  // the caller's, which it may wipe at once
    impl_->options.key_part2 = {};
    if (impl_->options.worker_program.empty()) {
        impl_->options.worker_program = default_worker_program();
    }
    impl_->observer = &observer;
    impl_->stopRequested = false;
    impl_->killRequested = false;
    impl_->killAtMs = 0;
    impl_->stopSent = false;
    impl_->done.clear();
    impl_->ran.clear();
    impl_->refused.clear();
    impl_->runs.clear();
    if (options.station.empty()) {
        app::SettingsStore store;
        store.open();
        impl_->stationName = ledger::station_name(store);
    } else {
        impl_->stationName = options.station;
    }
    impl_->slots.clear();
    for (const std::string& port : options.ports) {
        Slot slot;
        slot.state.port = port;
        slot.state.usb_name = port_usb_name(port);
        for (const PortSerial& entry : options.serials) {
            if (entry.port == port || port_location(entry.port) == port_location(port)) {
                slot.given.push_back(entry.serial);
            }
        }
        impl_->slots.push_back(std::move(slot));
    }
    impl_->thread = std::thread([this] { impl_->run(); });
    return {};
}

void StationSupervisor::request_stop() {
    impl_->stopRequested = true;
    impl_->group.wake();
}

void StationSupervisor::end_at_once() {
    impl_->stopRequested = true;
    impl_->killRequested = true;
    impl_->group.wake();
}

void StationSupervisor::stop_within(int grace_ms) {
    int64_t expected = 0;
    impl_->killAtMs.compare_exchange_strong(expected, Impl::now_ms() + grace_ms);
    request_stop();
}

int StationSupervisor::wait() {
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
    bool stopped = false;
    std::lock_guard lock(impl_->mutex);
    for (const Slot& slot : impl_->slots) {
        if (slot.state.failed_runs > 0) {
            return kStationFailed;
        }
        stopped = stopped || slot.state.result == PortResult::Stopped ||
                  (!impl_->options.repeat && slot.state.result != PortResult::Passed);
    }
    for (const std::string& serial : impl_->runList) {
        if (impl_->done.count(serial) == 0) {
            return kStationIncomplete;
        }
    }
    return stopped ? kStationStopped : kStationPassed;
}

std::string StationSupervisor::give_serial(const std::string& port, const std::string& serial) {
    const std::string taken = trim_blanks(serial);
    if (std::string problem = serial_problem(taken); !problem.empty()) {
        return problem;
    }
    std::lock_guard lock(impl_->mutex);
    for (size_t i = 0; i < impl_->slots.size(); ++i) {
        Slot& slot = impl_->slots[i];
        if (slot.state.port != port) {
            continue;
        }
        if (slot.phase != Phase::AwaitSerial || !slot.pendingSerial.empty()) {
            return port + " waits for no serial number now";
        }
        if (std::string why = impl_->refusal(i, taken); !why.empty()) {
            impl_->refuse(i, taken, why);
            slot.changed = true;
            impl_->group.wake();
            return why;
        }
        slot.pendingSerial = taken;
        impl_->group.wake();
        return "";
    }
    return port + " is not a port of this station";
}

std::vector<PrinterRun> StationSupervisor::printers() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->runs;
}

RunReconciliation StationSupervisor::reconciliation() const {
    std::lock_guard lock(impl_->mutex);
    RunReconciliation out;
    if (impl_->runList.empty()) {
        return out;
    }
    out.run_list = impl_->options.run_list;
    for (const std::string& serial : impl_->runList) {
        if (impl_->done.count(serial) != 0) {
            out.done.push_back(serial);
        } else if (impl_->ran.count(serial) == 0) {
            out.never_seen.push_back(serial);
        }
    }
    for (const PrinterRun& run : impl_->runs) {
        const bool notPassed =
            run.result == PortResult::Failed || run.result == PortResult::Stopped;
        if (notPassed && impl_->done.count(run.serial) == 0 &&
            std::find(out.failed.begin(), out.failed.end(), run.serial) == out.failed.end()) {
            out.failed.push_back(run.serial);
        }
    }
    out.refused = impl_->refused;
    return out;
}

const std::string& StationSupervisor::station_name() const {
    return impl_->stationName;
}

const std::string& StationSupervisor::operator_name() const {
    return impl_->options.operator_name;
}

std::vector<PortState> StationSupervisor::states() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<PortState> result;
    for (const Slot& slot : impl_->slots) {
        result.push_back(slot.state);
    }
    return result;
}

}  // namespace k40::station
