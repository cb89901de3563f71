// The supervisor against stand-in workers (a shell script that writes event lines as the port's
// name tells it), so that every way a worker can end is shown without printers.
#include "station_supervisor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "key_ledger.h"
#include "temp_folder.h"

namespace k40::station {
namespace {

// Each port is a file whose name says what the stand-in worker does; the worker writes the
// three lines it read first (the ledger's, the keys' and the printer's) into <port>.input and its
// arguments into <port>.args.
const char* const kWorkerScript = R"sh(#!/bin/sh
args="$*"
while [ $# -gt 0 ]; do
    if [ "$1" = --port ]; then port=$2; fi
    shift
done
IFS= read -r ledger
IFS= read -r keys
IFS= read -r printer
printf '%s\n%s\n%s\n' "$ledger" "$keys" "$printer" > "$port.input"
printf '%s\n' "$args" > "$port.args"
case "$(basename "$(readlink -f "$port")")" in
pass*)
    printf 'job\t2\nstep\t0\tdownload\nprogress\t0\t4096\t8192\t100\npassed\t0\n'
    printf 'step\t1\tinject\nksn\t1\tFFFF9876543210E0000%s\npassed\t1\ndone\tpassed\n' "$(cat "$port.n" 2>/dev/null || echo 1)"
    ;;
refuse*)
    printf 'job\t2\nstep\t0\tinject\nksn\t0\tFFFF9876543210E00001\n'
    printf 'failed\t0\tThe printer refused the key\ndone\tfailed\n'
    exit 1 ;;
crash*)
    printf 'job\t2\nstep\t0\tdownload\n'
    echo 'worker: boom' >&2
    exit 3 ;;
wild*)
    # Indexes past the job's steps, and a line without end, among good lines.
    printf 'job\t2147483647\njob\t2\nstep\t2147483647\tdownload\nfailed\t2147483646\tno\n'
    head -c 300000 /dev/zero | tr '\0' 'x'
    printf '\nstep\t0\tdownload\npassed\t0\nstep\t1\tprint\npassed\t1\ndone\tpassed\n'
    ;;
hang*)
    printf 'job\t2\nstep\t0\tdownload\n'
    while IFS= read -r line; do
        if [ "$line" = stop ]; then
            printf 'stopped\t0\tStopped between two blocks\ndone\tstopped\n'
            exit 4
        fi
    done ;;
esac
)sh";

// The descriptors this process holds open (the listing's own among them).
size_t open_descriptors() {
    const std::filesystem::directory_iterator listing("/proc/self/fd");
    return static_cast<size_t>(std::distance(begin(listing), end(listing)));
}

// Records every change and lets the test wait for a condition on the latest states.
class Recorder : public StationObserver {
  public:
    void serial_wanted(const std::string& port) override {
        std::lock_guard lock(mutex_);
        wanted_.push_back(port);
        changed_.notify_all();
    }
    std::vector<std::string> wanted() {
        std::lock_guard lock(mutex_);
        return wanted_;
    }
    bool showed_stopping(const std::string& port) {
        std::lock_guard lock(mutex_);
        return stopping_.count(port) != 0;
    }
    void port_changed(const PortState& state) override {
        std::lock_guard lock(mutex_);
        latest_[state.port] = state;
        if (state.stopping) {
            stopping_.insert(state.port);
        }
        ++changes_;
        changed_.notify_all();
    }
    bool wait_for(const std::function<bool(const std::map<std::string, PortState>&)>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return done(latest_); });
    }
    int changes() {
        std::lock_guard lock(mutex_);
        return changes_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, PortState> latest_;
    std::vector<std::string> wanted_;
    std::set<std::string> stopping_;
    int changes_ = 0;
};

class SupervisorTest : public testing::Test {
  protected:
    void SetUp() override {
        worker_ = folder_.file("worker.sh");
        std::ofstream(worker_) << kWorkerScript;
        std::filesystem::permissions(worker_, std::filesystem::perms::owner_all);
        std::ofstream(folder_.file("fw.app")) << "firmware";
        job_ = folder_.file("job.toml");
        std::ofstream(job_) << "[[step]]\ndownload = [\"fw.app\"]\n\n[[step]]\nprint = { text = "
                               "\"x\" }\n";
    }
    std::string port(const std::string& name) {
        const std::string path = folder_.file(name);
        std::ofstream(path) << "";
        return path;
    }
    // Each port's printer given the serial "SN-<port's file name>".
    StationOptions options(const std::vector<std::string>& ports) {
        StationOptions result;
        result.job_path = job_;
        result.ports = ports;
        result.worker_program = worker_;
        result.operator_name = "ana";
        for (const std::string& p : ports) {
            result.serials.push_back({p, serial_of(p)});
        }
        return result;
    }
    static std::string serial_of(const std::string& port) {
        return "SN-" + std::filesystem::path(port).filename().string();
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test::TempFolder folder_;
    std::string worker_;
    std::string job_;
};

TEST_F(SupervisorTest, EachWorkerEndsOnItsOwnAndTheKeysReachEveryOne) {
    // More ports than workers start at once: those that wait for their turn get the keys too.
    const std::vector<std::string> ports{port("pass"),   port("refuse"), port("crash"),
                                         port("pass-4"), port("pass-5"), port("pass-6")};
    StationOptions given = options(ports);
    given.key_part1 = "0123456789ABCDEFFEDCBA9876543210";
    given.key_part2 = "00112233445566778899AABBCCDDEEFF";
    // A ledger that opens (every job records its printers): its location on the standard input.
    given.ledger = folder_.file("line 3 ledger.sqlite3");
    ASSERT_TRUE(ledger::open_ledger(given.ledger, ledger::LedgerOpening::Create).status.ok());
    given.log_folder = folder_.file("Log");
    given.station = "line 3";
    given.frame_size = 512;
    given.baud = 9600;
    Recorder recorder;
    StationSupervisor supervisor;
    ASSERT_EQ(supervisor.start(given, recorder), "");
    EXPECT_EQ(supervisor.wait(), kStationFailed);

    const std::vector<PortState> states = supervisor.states();
    ASSERT_EQ(states.size(), 6u);
    for (size_t i : {0u, 3u, 4u, 5u}) {
        EXPECT_EQ(states[i].result, PortResult::Passed) << states[i].port << states[i].reason;
    }
    EXPECT_EQ(states[0].ksn, "FFFF9876543210E00001");
    ASSERT_EQ(states[0].outcomes.size(), 2u);
    EXPECT_EQ(states[0].outcomes[0].kind, "download");
    EXPECT_EQ(states[0].outcomes[1].result, PortResult::Passed);
    EXPECT_EQ(states[0].runs, 1);

    EXPECT_EQ(states[1].result, PortResult::Failed);
    EXPECT_EQ(states[1].reason, "The printer refused the key");
    EXPECT_EQ(states[1].outcomes.at(0).result, PortResult::Failed);
    EXPECT_EQ(states[1].ksn, "FFFF9876543210E00001");  // spent though refused
    EXPECT_EQ(states[1].ksn_step, 0);

    EXPECT_EQ(states[2].result, PortResult::Failed);
    EXPECT_EQ(states[2].reason, "The worker ended without a result (exit status 3): worker: boom");
    EXPECT_EQ(states[2].outcomes.at(0).result, PortResult::Running);  // where it was

    // The ledger (a password with it, when it has one) and the keys on the standard input, never in
    // the arguments; every setting of the run in them.
    for (const std::string& p : ports) {
        EXPECT_EQ(read(p + ".input"),
                  "ledger\t" + given.ledger + "\nkeys\t" + std::string(given.key_part1) + "\t" +
                      std::string(given.key_part2) + "\nprinter\t" + serial_of(p) + "\tana\n");
        EXPECT_EQ(read(p + ".args"), "--log-dir " + given.log_folder +
                                         " --frame-size 512 --baud 9600 station worker " + job_ +
                                         " --port " + p + " --station line 3\n");
    }
    EXPECT_GT(recorder.changes(), 6);
}

TEST_F(SupervisorTest, WithoutTypedKeysTheWorkersGetTheBareKeysLine) {
    const std::string only = port("pass");
    Recorder recorder;
    StationSupervisor supervisor;
    ASSERT_EQ(supervisor.start(options({only}), recorder), "");
    EXPECT_EQ(supervisor.wait(), kStationPassed);
    EXPECT_EQ(read(only + ".input"), "ledger\t\nkeys\nprinter\tSN-pass\tana\n");
    // The station's name resolved once, so that every worker records the same.
    ASSERT_FALSE(supervisor.station_name().empty());
    EXPECT_EQ(read(only + ".args"), "station worker " + job_ + " --port " + only + " --station " +
                                        supervisor.station_name() + "\n");
}

// A worker's line is never trusted to size anything: indexes outside the job and a line without
// end are kept with its errors, and the good lines around them still count.
TEST_F(SupervisorTest, LinesOutsideTheJobAreKeptAsErrorsAndTheRestCounts) {
    const std::string wild = port("wild");
    Recorder recorder;
    StationSupervisor supervisor;
    ASSERT_EQ(supervisor.start(options({wild}), recorder), "");
    EXPECT_EQ(supervisor.wait(), kStationPassed);
    const PortState state = supervisor.states().at(0);
    EXPECT_EQ(state.result, PortResult::Passed);
    EXPECT_EQ(state.steps, 2);
    ASSERT_EQ(state.outcomes.size(), 2u);
    EXPECT_EQ(state.outcomes[1].kind, "print");
    EXPECT_EQ(state.reason, "");
    EXPECT_NE(state.errors.find("step\t2147483647\tdownload\n"), std::string::npos);
    EXPECT_NE(state.errors.find("over 64 KiB was dropped"), std::string::npos);
    EXPECT_LT(state.errors.size(), 5000u);
}

TEST_F(SupervisorTest, StopReachesEveryWorkerAndEachSaysWhereItStopped) {
    const std::vector<std::string> ports{port("hang1"), port("hang2"), port("pass")};
    Recorder recorder;
    StationSupervisor supervisor;
    ASSERT_EQ(supervisor.start(options(ports), recorder), "");
    ASSERT_TRUE(recorder.wait_for([&](const auto& latest) {
        return latest.count(ports[0]) && latest.at(ports[0]).step == 0 && latest.count(ports[1]) &&
               latest.at(ports[1]).step == 0 && latest.count(ports[2]) &&
               latest.at(ports[2]).result == PortResult::Passed;
    }));
    supervisor.request_stop();
    EXPECT_EQ(supervisor.wait(), kStationStopped);
    const std::vector<PortState> states = supervisor.states();
    for (size_t i : {0u, 1u}) {
        EXPECT_EQ(states[i].result, PortResult::Stopped) << states[i].port;
        EXPECT_EQ(states[i].reason, "Stopped between two blocks");
        EXPECT_EQ(states[i].failed_runs, 0);
        // Shown as stopping before the worker answered, and no more once it ended.
        EXPECT_TRUE(recorder.showed_stopping(states[i].port));
        EXPECT_FALSE(states[i].stopping);
    }
    EXPECT_FALSE(recorder.showed_stopping(states[2].port));
    EXPECT_EQ(states[2].result, PortResult::Passed);
}

TEST_F(SupervisorTest, EndAtOnceEndsWorkersThatIgnoreStop) {
    // A worker that never reads its input (busy in an injection) ends only when killed.
    const std::string stuck = port("hang");
    std::ofstream(worker_)
        << "#!/bin/sh\nprintf 'job\\t2\\nstep\\t0\\tinject\\n'\nexec sleep 600\n";
    Recorder recorder;
    StationSupervisor supervisor;
    ASSERT_EQ(supervisor.start(options({stuck}), recorder), "");
    ASSERT_TRUE(recorder.wait_for(
        [&](const auto& latest) { return latest.count(stuck) && latest.at(stuck).step == 0; }));
    supervisor.request_stop();
    supervisor.end_at_once();
    EXPECT_EQ(supervisor.wait(), kStationStopped);
    EXPECT_EQ(supervisor.states().at(0).reason, "Ended at once (second stop)");
}

TEST_F(SupervisorTest, StopWithinEndsWorkersThatHaveNotStoppedWhenTheGraceEnds) {
    const std::string stuck = port("hang");
    const std::string polite = port("hang-polite");
    std::ofstream(worker_) << "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = --port ] && port=$2; "
                              "shift; done\nprintf 'job\\t2\\nstep\\t0\\tinject\\n'\n"
                              "case \"$port\" in *polite) while IFS= read -r l; do "
                              "[ \"$l\" = stop ] && printf 'stopped\\t0\\tx\\ndone\\tstopped\\n' "
                              "&& exit 4; done ;; esac\nexec sleep 600\n";
    Recorder recorder;
    StationSupervisor supervisor;
    ASSERT_EQ(supervisor.start(options({stuck, polite}), recorder), "");
    ASSERT_TRUE(recorder.wait_for([&](const auto& latest) {
        return latest.count(stuck) && latest.at(stuck).step == 0 && latest.count(polite) &&
               latest.at(polite).step == 0;
    }));
    supervisor.stop_within(200);
    EXPECT_EQ(supervisor.wait(), kStationStopped);
    const std::vector<PortState> states = supervisor.states();
    EXPECT_EQ(states.at(0).reason, "Ended at once: it had not stopped when the station closed");
    EXPECT_EQ(states.at(1).reason, "x");  // stopped by itself, within the grace
}

TEST_F(SupervisorTest, RefusalsComeBeforeAnyWorkerStarts) {
    const std::string good = port("pass");
    const std::string link = folder_.file("link");
    std::filesystem::create_symlink(good, link);
    struct Case {
        std::string name;
        StationOptions options;
        std::string message;
    };
    StationOptions noPorts = options({});
    StationOptions missingPort = options({good, folder_.file("ttyUSB9")});
    StationOptions twice = options({good, link});
    StationOptions noJob = options({good});
    noJob.job_path = folder_.file("absent.toml");
    StationOptions otherPort = options({good});
    otherPort.serials.push_back({folder_.file("ttyUSB7"), "SN-7"});
    StationOptions badSerial = options({good});
    badSerial.serials[0].serial = "SN\t1";
    StationOptions noList = options({good});
    noList.run_list = folder_.file("run-42.txt");
    const std::vector<Case> cases{
        {"no port", noPorts,
         "No port given: name one with --port, or take every port with --all-ports."},
        {"missing port", missingPort, folder_.file("ttyUSB9") + ": no such port"},
        {"port twice", twice, link + ": the port is given twice"},
        {"serial for another port", otherPort,
         folder_.file("ttyUSB7") + ": a serial number is given for a port that is not in this run"},
        {"serial with a tab", badSerial,
         good + ": SN\t1: the serial number holds a control character"},
        {"run list missing", noList, folder_.file("run-42.txt") + ": no such file"},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        StationSupervisor supervisor;
        EXPECT_EQ(supervisor.start(c.options, recorder), c.message) << c.name;
        EXPECT_EQ(recorder.changes(), 0) << c.name;
    }
    Recorder recorder;
    StationSupervisor supervisor;
    EXPECT_NE(supervisor.start(noJob, recorder), "");
    // The job's own checks: one initial key goes into one printer only.
    StationOptions ipek = options({good, port("pass2")});
    ipek.job_path = folder_.file("ipek.toml");
    std::ofstream(ipek.job_path)
        << "[[step]]\ninject = { type = \"ipek\", ksn = \"FFFF9876543210E00000\" }\n";
    ipek.key_part1 = "0123456789ABCDEFFEDCBA9876543210";
    ipek.key_part2 = "00112233445566778899AABBCCDDEEFF";
    EXPECT_EQ(supervisor.start(ipek, recorder)
                  .rfind(ipek.job_path + ":1: an inject step of type "
                                         "\"ipek\" loads one printer "
                                         "only",
                         0),
              0u);
    EXPECT_EQ(recorder.changes(), 0);
    EXPECT_FALSE(std::filesystem::exists(good + ".input"));  // no worker ever ran
}

TEST_F(SupervisorTest, AWorkerThatCannotStartFailsItsPortAndLeavesNothingOpen) {
    // A station runs for a whole shift: a failed start must not cost it any descriptor.
    const std::vector<std::string> ports{port("pass1"), port("pass2")};
    StationOptions given = options(ports);
    given.worker_program = folder_.file("absent-worker");
    const size_t before = open_descriptors();
    {
        Recorder recorder;
        StationSupervisor supervisor;
        ASSERT_EQ(supervisor.start(given, recorder), "");
        EXPECT_EQ(supervisor.wait(), kStationFailed);
        const std::vector<PortState> states = supervisor.states();
        ASSERT_EQ(states.size(), 2u);
        for (const PortState& state : states) {
            EXPECT_EQ(state.result, PortResult::Failed) << state.port;
            EXPECT_EQ(state.reason, "The worker did not start: " + given.worker_program +
                                        ": No such file or directory");
            EXPECT_EQ(state.failed_runs, 1);
        }
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(SupervisorTest, RepeatRunsTheJobOnEachNewPrinterPluggedIn) {
    // The port is a link: removed, the printer is unplugged; made again, the next is plugged in.
    const std::string first = port("pass-a");
    const std::string second = port("pass-b");
    const std::string link = folder_.file("ttyUSB0");
    std::ofstream(link + ".n") << "1";
    std::filesystem::create_symlink(first, link);
    StationOptions given = options({link});
    given.serials.push_back({link, "SN-second"});
    given.repeat = true;
    Recorder recorder;
    StationSupervisor supervisor;
    ASSERT_EQ(supervisor.start(given, recorder), "");
    ASSERT_TRUE(recorder.wait_for(
        [&](const auto& latest) { return latest.count(link) && latest.at(link).runs == 1; }));
    std::filesystem::remove(link);
    std::ofstream(link + ".n") << "2";
    std::filesystem::create_symlink(second, link);
    ASSERT_TRUE(recorder.wait_for([&](const auto& latest) { return latest.at(link).runs == 2; }));
    supervisor.request_stop();
    EXPECT_EQ(supervisor.wait(), kStationPassed);
    const PortState state = supervisor.states().at(0);
    EXPECT_EQ(state.ksns,
              (std::vector<std::string>{"FFFF9876543210E00001", "FFFF9876543210E00002"}));
    EXPECT_EQ(state.failed_runs, 0);
    EXPECT_EQ(state.serial, "SN-second");
    EXPECT_EQ(state.first_pass, 2);
    EXPECT_EQ(state.first_pass_passed, 2);
    const std::vector<PrinterRun> printers = supervisor.printers();
    ASSERT_EQ(printers.size(), 2u);
    EXPECT_EQ(printers[0].serial, "SN-ttyUSB0");
    EXPECT_EQ(printers[1].serial, "SN-second");
    EXPECT_EQ(printers[1].ksn, "FFFF9876543210E00002");
    EXPECT_TRUE(recorder.wanted().empty());  // both given: nobody was asked
}

// A printer without a given serial waits for one: the front end is asked, a serial that is no
// serial number is refused without a change, and the job starts with the one taken.
TEST_F(SupervisorTest, APrinterWaitsForItsSerialAndTakesTheOneGiven) {
    const std::string only = port("pass");
    StationOptions given = options({only});
    given.serials.clear();
    Recorder recorder;
    StationSupervisor supervisor;
    ASSERT_EQ(supervisor.start(given, recorder), "");
    ASSERT_TRUE(recorder.wait_for(
        [&](const auto& latest) { return latest.count(only) && latest.at(only).serial_wanted; }));
    EXPECT_EQ(recorder.wanted(), std::vector<std::string>{only});
    EXPECT_FALSE(std::filesystem::exists(only + ".input"));  // nothing started yet
    EXPECT_EQ(supervisor.give_serial(only, ""), "the serial number is empty");
    EXPECT_EQ(supervisor.give_serial(only, std::string(65, '7')),
              "the serial number is longer than 64 characters");
    EXPECT_EQ(supervisor.give_serial(folder_.file("ttyUSB7"), "SN-7"),
              folder_.file("ttyUSB7") + " is not a port of this station");
    EXPECT_EQ(supervisor.give_serial(only, "  SN 7/A  "), "");
    EXPECT_EQ(supervisor.wait(), kStationPassed);
    EXPECT_EQ(supervisor.give_serial(only, "SN-8"), only + " waits for no serial number now");
    EXPECT_EQ(read(only + ".input"), "ledger\t\nkeys\nprinter\tSN 7/A\tana\n");
    const PortState state = supervisor.states().at(0);
    EXPECT_EQ(state.serial, "SN 7/A");
    EXPECT_FALSE(state.serial_wanted);
    EXPECT_EQ(state.started_utc.size(), 20u);
    EXPECT_EQ(state.ended_utc.size(), 20u);
    EXPECT_LE(state.started_utc, state.ended_utc);
    EXPECT_EQ(state.outcomes.at(0).started_utc.size(), 20u);
    EXPECT_EQ(state.outcomes.at(1).ended_utc.size(), 20u);
    EXPECT_TRUE(supervisor.reconciliation().run_list.empty());
}

// A run of two ports against a run list: a serial not on the list and one already done are
// refused and the port keeps waiting; the reconciliation accounts for every listed serial.
TEST_F(SupervisorTest, ARunListRefusesStrangersAndIsReconciledAtTheEnd) {
    const std::string good = port("pass");
    const std::string bad = port("refuse");
    const std::string list = folder_.file("run-42.txt");
    std::ofstream(list) << "SN-1\nSN-2\n\nSN-3\n";
    StationOptions given = options({good, bad});
    given.serials = {{good, "SN-1"}};
    given.run_list = list;
    Recorder recorder;
    StationSupervisor supervisor;
    ASSERT_EQ(supervisor.start(given, recorder), "");
    ASSERT_TRUE(recorder.wait_for([&](const auto& latest) {
        return latest.count(good) && latest.at(good).result == PortResult::Passed &&
               latest.count(bad) && latest.at(bad).serial_wanted;
    }));
    EXPECT_EQ(supervisor.give_serial(bad, "SN-999"), "SN-999 is not on the run list " + list);
    EXPECT_EQ(supervisor.give_serial(bad, "SN-1"), "SN-1 is already done in this run");
    ASSERT_TRUE(recorder.wait_for(
        [&](const auto& latest) { return latest.at(bad).result == PortResult::Refused; }));
    PortState waiting = supervisor.states().at(1);
    EXPECT_TRUE(waiting.serial_wanted);
    EXPECT_EQ(waiting.reason, "SN-1 is already done in this run");
    EXPECT_FALSE(std::filesystem::exists(bad + ".input"));  // nothing was sent to it
    EXPECT_EQ(supervisor.give_serial(bad, "SN-2"), "");
    EXPECT_EQ(supervisor.wait(), kStationFailed);

    const RunReconciliation r = supervisor.reconciliation();
    EXPECT_EQ(r.run_list, list);
    EXPECT_EQ(r.done, std::vector<std::string>{"SN-1"});
    EXPECT_EQ(r.failed, std::vector<std::string>{"SN-2"});
    EXPECT_EQ(r.refused, (std::vector<std::string>{"SN-999", "SN-1"}));
    EXPECT_EQ(r.never_seen, std::vector<std::string>{"SN-3"});
    const std::vector<PrinterRun> printers = supervisor.printers();
    ASSERT_EQ(printers.size(), 4u);  // SN-1 passed, two refusals, SN-2 failed
    EXPECT_EQ(printers[1].result, PortResult::Refused);
    EXPECT_EQ(printers[3].serial, "SN-2");
    EXPECT_EQ(printers[3].result, PortResult::Failed);
    const std::vector<PortState> states = supervisor.states();
    EXPECT_EQ(states[0].first_pass_passed, 1);
    EXPECT_EQ(states[1].first_pass, 1);
    EXPECT_EQ(states[1].first_pass_passed, 0);
}

// Every printer that ran passed, but the list holds one never done: the run is incomplete.
TEST_F(SupervisorTest, ListedSerialsNotDoneLeaveTheRunIncomplete) {
    const std::string only = port("pass");
    const std::string list = folder_.file("run.txt");
    std::ofstream(list) << "SN-pass\nSN-later\n";
    StationOptions given = options({only});
    given.run_list = list;
    Recorder recorder;
    StationSupervisor supervisor;
    ASSERT_EQ(supervisor.start(given, recorder), "");
    EXPECT_EQ(supervisor.wait(), kStationIncomplete);
    EXPECT_EQ(supervisor.reconciliation().never_seen, std::vector<std::string>{"SN-later"});
}

}  // namespace
}  // namespace k40::station
