// k40ctl station run against separate simulated printers: a failure on one printer is that
// printer's alone, Ctrl+C stops every worker and still reports, a bad job starts nothing, and the
// JSON and CSV reports parse and hold the rows.
#include <gtest/gtest.h>
#include <algorithm>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pictures.h"
#include "postgres_required.h"
#include "printer_sim.h"
#include "programs.h"
#include "serial/serial_devices.h"
#include "wait_for.h"

namespace k40::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kJob =
    "[[step]]\n"
    "download = [\"fw.app\"]\n\n"
    "[[step]]\n"
    "inject = { type = \"bdk\", key-file = \"keys.txt\", ksn = \"FFFF9876543210E00000\" }\n\n"
    "[[step]]\n"
    "print = { text = \"Station test\\n\" }\n";

// Reads a JSON report (python's strict parser) into "port|result|ksn|kind/result,..|reason"
// lines, one a port; a CSV report into "port|serial|step|kind|result" lines, one a row (in the
// order the printers ended).
constexpr const char* kJsonSummary =
    "import json,sys\n"
    "d=json.load(sys.stdin)\n"
    "print(d['result'])\n"
    "for p in d['ports']:\n"
    "  print(p['port']+'|'+p['result']+'|'+p['ksn']+'|'+','.join(s['kind']+'/'+s['result'] "
    "for s in p['steps'])+'|'+p['reason'].replace('\\n',' / '))\n";
constexpr const char* kCsvSummary =
    "import csv,sys\n"
    "rows=list(csv.DictReader(open(sys.argv[1],newline='')))\n"
    "for r in rows: print(r['port']+'|'+r['serial']+'|'+r['step']+'|'+r['kind']+'|'+r['result'])\n";

size_t count(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

constexpr uint8_t kEot = 0x04;

// The processes whose parent is @p parent, from /proc.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const size_t close = stat.rfind(')');  // the program's name may hold anything
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        long ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 &&
            ppid == parent) {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return children;
}

// What `ps` shows of a process: its command line, its arguments separated by blanks.
std::string command_line(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

// The process has ended (gone, or a zombie that nobody reaped yet).
bool process_ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) {
        return true;
    }
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// A printer at 57600 baud (its pace modelled) and a job that prints a tall picture on it: long
// enough to be caught in the middle, and a stop there ends the print with EOT.
class SlowPrinter {
  public:
    explicit SlowPrinter(const fs::path& folder) : sim_(paced()) {
        std::string error;
        started_ = sim_.start(error);
        std::ofstream(folder / "tall.bmp", std::ios::binary)
            << indexed_bmp_header(kWidth, kRows, kWidth / 8, 1, 0xFFFFFF, 0)
            << std::string(static_cast<size_t>(kRows * kWidth / 8), '\x55');
        job_ = (folder / "print.toml").string();
        std::ofstream(job_) << "[[step]]\nprint = { picture = \"tall.bmp\" }\n";
    }
    bool started() const { return started_; }
    std::string device() const { return sim_.devicePath(); }
    const std::string& job() const { return job_; }
    // Waits until the print has gone on for a while.
    bool printing() {
        return wait_for([&] { return sim_.received().size() > 2000; }, std::chrono::seconds(60));
    }
    // Waits until the line has been quiet for a while: @return whether the last request was EOT,
    // which ends the print and leaves the printer ready for the next.
    bool endedWithEot() {
        size_t seen = 0;
        wait_for(
            [&] {
                const size_t now = sim_.received().size();
                return std::exchange(seen, now) == now;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(500));
        const std::vector<sim::Request> requests = sim_.requests();
        return !requests.empty() && !requests.back().isFrame && requests.back().code == kEot;
    }
    // Whether the print was cut short: less than the picture's rows reached the printer.
    bool cutShort() const { return sim_.received().size() < kRows * kWidth / 8; }

  private:
    static constexpr int32_t kWidth = 384;
    static constexpr int32_t kRows = 2000;

    static sim::SimOptions paced() {
        sim::SimOptions options;
        options.paceBaud = 57600;
        return options;
    }
    sim::PrinterSim sim_;
    bool started_ = false;
    std::string job_;
};

class StationRun : public testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::path(testing::TempDir()) /
                ("k40ctl-station-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "job");
        setenv("K40_CONFIG_DIR", (root_ / "settings").c_str(), 1);
        setenv("K40_LEDGER", (root_ / "key-ledger.sqlite3").c_str(), 1);
        setenv("K40_LOG_DIR", (root_ / "Log").c_str(), 1);
        std::string image(20000, '\0');
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] = static_cast<char>(i * 7);
        }
        std::ofstream(root_ / "job" / "fw.app", std::ios::binary) << image;
        std::ofstream(root_ / "job" / "keys.txt")
            << "11111111111111111111111111111111\n1032547698BADCFEEFCDAB8967452301\n";
        fs::permissions(root_ / "job" / "keys.txt", fs::perms::owner_read | fs::perms::owner_write);
        job_ = (root_ / "job" / "line.toml").string();
        std::ofstream(job_) << kJob;
        ASSERT_EQ(run_program({K40CTL_PROGRAM, "ledger", "create"}).status, 0);
    }
    void TearDown() override {
        unsetenv("K40_LOG_DIR");
        fs::remove_all(root_);
    }

    // The run on @p ports, their printers' serial numbers given: SN-1 on the first, SN-2 on the
    // second...
    std::vector<std::string> run_args(const std::vector<std::string>& ports) const {
        std::vector<std::string> args{K40CTL_PROGRAM, "station", "run", job_};
        for (const std::string& port : ports) {
            args.insert(args.end(), {"--port", port});
        }
        if (!ports.empty()) {
            args.insert(args.end(), {"--serials", serials_file(ports)});
        }
        return args;
    }
    std::string serials_file(const std::vector<std::string>& ports) const {
        const std::string path = (root_ / "serials.txt").string();
        std::ofstream out(path);
        for (size_t i = 0; i < ports.size(); ++i) {
            out << ports[i] << " SN-" << i + 1 << "\n";
        }
        return path;
    }
    static std::vector<std::string> python(const std::string& script, const std::string& input,
                                           const std::string& argument = "") {
        std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
        if (!argument.empty()) {
            argv.push_back(argument);
        }
        const ProgramResult parsed = run_program(argv, input);
        EXPECT_EQ(parsed.status, 0) << parsed.err;
        return lines(parsed.out);
    }

    fs::path root_;
    std::string job_;
};

TEST_F(StationRun, OnePrintersFaultIsItsOwnAndTheReportSaysWhy) {
    std::vector<std::unique_ptr<SimProcess>> printers;
    std::vector<std::string> ports;
    for (int i = 0; i < 4; ++i) {
        printers.push_back(
            std::make_unique<SimProcess>(std::vector<std::string>{"--erase-time", "50"}));
        ASSERT_FALSE(printers.back()->device().empty());
        ports.push_back(printers.back()->device());
    }
    printers[1]->command("hangup-at 6");  // in the middle of the download
    printers[2]->command("fault refuse-key");
    std::vector<std::string> args = run_args(ports);
    const std::string csv = (root_ / "report.csv").string();
    args.insert(args.end(), {"--json", "--csv", csv, "-y"});
    const ProgramResult run = run_program(args);
    EXPECT_EQ(run.status, 1) << run.err;

    const std::vector<std::string> report = python(kJsonSummary, run.out);
    ASSERT_EQ(report.size(), 5u) << run.out;
    EXPECT_EQ(report[0], "failed");
    std::vector<std::string> ksns;
    for (int i : {0, 3}) {
        const std::string& row = report[static_cast<size_t>(i) + 1];
        EXPECT_EQ(row.rfind(ports[static_cast<size_t>(i)] + "|passed|FFFF98765432", 0), 0u) << row;
        EXPECT_NE(row.find("|download/passed,inject/passed,print/passed|"), std::string::npos)
            << row;
        ksns.push_back(row.substr(ports[static_cast<size_t>(i)].size() + 8, 20));
    }
    EXPECT_NE(ksns[0], ksns[1]);
    EXPECT_EQ(report[2].rfind(ports[1] + "|failed||download/failed,inject/waiting", 0), 0u)
        << report[2];
    // The refused key's KSN reached the line: the report shows it, as the ledger holds it.
    EXPECT_EQ(report[3].rfind(ports[2] + "|failed|FFFF98765432", 0), 0u) << report[3];
    EXPECT_NE(report[3].find("|download/passed,inject/failed"), std::string::npos) << report[3];
    ksns.push_back(report[3].substr(ports[2].size() + 8, 20));
    EXPECT_GT(report[2].size(), report[2].rfind('|') + 1) << "a reason for the lost line";
    // The refused key's record is taken back from the day log that all four printers share.
    EXPECT_EQ(report[3].substr(report[3].rfind('|') + 1), "Failed in injecting the key!")
        << report[3];
    size_t day_logs = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(root_ / "Log")) {
        if (entry.path().extension() != ".txt") {
            continue;
        }
        ++day_logs;
        std::ifstream in(entry.path());
        std::vector<std::string> records;
        for (std::string line; std::getline(in, line);) {
            records.push_back(line);
        }
        ASSERT_EQ(records.size(), 3u) << "the header and the two keys the printers took";
        // The serial number of a station's record is the printer's own, as given; the two in
        // any order.
        std::vector<std::string> serials{records[1].substr(0, records[1].find(' ')),
                                         records[2].substr(0, records[2].find(' '))};
        std::sort(serials.begin(), serials.end());
        EXPECT_EQ(serials, (std::vector<std::string>{"SN-1", "SN-4"}));
    }
    EXPECT_EQ(day_logs, 1u);
    // Each failure is said once, on its step's line, as it comes.
    EXPECT_NE(run.err.find(ports[1] + ": step 1/3 download: failed: "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(ports[2] + ": step 2/3 inject: failed: Failed in injecting the key!\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(count(run.err, "Failed in injecting the key!"), 1u) << run.err;
    EXPECT_EQ(count(run.err, ports[1] + ": failed"), 1u) << run.err;

    std::vector<std::string> rows = python(kCsvSummary, "", csv);
    std::sort(rows.begin(), rows.end());
    ASSERT_EQ(rows.size(), 12u);
    std::vector<std::string> expected;
    for (size_t i = 0; i < ports.size(); ++i) {
        for (const char* step : {"1|download|", "2|inject|", "3|print|"}) {
            const std::string row = ports[i] + "|SN-" + std::to_string(i + 1) + "|" + step;
            const bool failed = (i == 1 && step[0] == '1') || (i == 2 && step[0] == '2');
            const bool reached = !(i == 1 && step[0] != '1') && !(i == 2 && step[0] == '3');
            expected.push_back(row + (failed ? "failed" : reached ? "passed" : "waiting"));
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);

    const ProgramResult ledger = run_program({K40CTL_PROGRAM, "ledger", "list", "--json"});
    for (const std::string& ksn : ksns) {
        EXPECT_NE(ledger.out.find("\"ksn\": \"" + ksn + "\""), std::string::npos) << ledger.out;
    }
}

// A run of four printers against a run list: SN-3 is not on it (refused before anything is sent
// to its printer), SN-5 is listed but never came. The others pass, yet the run is not complete:
// the report reconciles the list, and the exit status is not 0.
TEST_F(StationRun, ARunListIsReconciledAtTheEnd) {
    std::ofstream(job_) << "[[step]]\nprint = { text = \"Station test\\n\" }\n";
    std::vector<std::unique_ptr<sim::PrinterSim>> printers;
    std::vector<std::string> ports;
    for (int i = 0; i < 4; ++i) {
        printers.push_back(std::make_unique<sim::PrinterSim>());
        std::string error;
        ASSERT_TRUE(printers.back()->start(error)) << error;
        ports.push_back(printers.back()->devicePath());
    }
    const std::string runList = (root_ / "run-42.txt").string();
    std::ofstream(runList) << "SN-1\nSN-2\nSN-4\nSN-5\n";
    std::vector<std::string> args = run_args(ports);
    args.insert(args.end(), {"--run-list", runList});
    const ProgramResult run = run_program(args);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(count(run.err, ports[2] + ": refused: SN-3 is not on the run list " + runList + "\n"),
              1u)
        << run.err;
    EXPECT_EQ(count(run.err, ports[2] + ": printer "), 0u) << run.err;
    for (size_t i : {0u, 1u, 3u}) {
        EXPECT_EQ(count(run.err, ports[i] + ": printer SN-" + std::to_string(i + 1) + "\n"), 1u)
            << run.err;
        EXPECT_EQ(count(run.err, ports[i] + ": passed\n"), 1u) << run.err;
    }
    // The report ends with the list reconciled.
    const std::vector<std::string> reconciled{"Run list " + runList + ": 3 done",
                                              "1 refused (SN-3)", "1 never seen (SN-5)"};
    for (const std::string& said : reconciled) {
        EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
    }
    EXPECT_TRUE(printers[2]->received().empty()) << "SN-3's printer got not a byte";
    EXPECT_FALSE(printers[3]->received().empty());
}

TEST_F(StationRun, CtrlCStopsEveryWorkerAndStillReports) {
    std::ofstream(root_ / "job" / "fw.app", std::ios::binary) << std::string(200000, 'x');
    std::vector<std::unique_ptr<SimProcess>> printers;
    std::vector<std::string> ports;
    for (int i = 0; i < 2; ++i) {
        printers.push_back(std::make_unique<SimProcess>(
            std::vector<std::string>{"--erase-time", "50", "--baud", "9600"}));
        ports.push_back(printers.back()->device());
    }
    std::vector<std::string> args = run_args(ports);
    args.push_back("--json");
    RunningProgram run(args);
    for (const std::string& port : ports) {
        ASSERT_TRUE(run.waitForError(port + ": step 1/3 download: started", 60000));
    }
    run.signal(SIGINT);
    const ProgramResult result = run.wait();
    EXPECT_EQ(result.status, 4) << result.err;
    const std::vector<std::string> report = python(kJsonSummary, result.out);
    ASSERT_EQ(report.size(), 3u) << result.out;
    EXPECT_EQ(report[0], "stopped");
    for (size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(report[i + 1].rfind(ports[i] + "|stopped||download/stopped,", 0), 0u)
            << report[i + 1];
    }
}

TEST_F(StationRun, ABadJobIsRefusedBeforeAnyPrinterStarts) {
    SimProcess printer;
    std::ofstream(job_) << "[[step]]\ndownload = [\"fw.app\"\n";
    const ProgramResult bad = run_program(run_args({printer.device()}));
    EXPECT_EQ(bad.status, 2) << bad.err;
    EXPECT_EQ(bad.err.rfind("k40ctl: " + job_ + ":", 0), 0u) << bad.err;
    EXPECT_EQ(bad.err.find("step 1/"), std::string::npos) << bad.err;

    std::ofstream(job_) << kJob;
    const fs::path keys = root_ / "job" / "keys.txt";
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string said;  // in the one line that says why
        int status = 2;    // a usage error, or 6 for the key ledger as the ledger commands give
    };
    const std::vector<Case> cases{
        {"key file missing", [&] { fs::remove(keys); }, "keys.txt: no such file"},
        {"key file others read",
         [&] {
             std::ofstream(keys) << "11111111111111111111111111111111\n"
                                    "1032547698BADCFEEFCDAB8967452301\n";
             fs::permissions(keys, fs::perms::group_read | fs::perms::others_read,
                             fs::perm_options::add);
         },
         "can be read or written by others: make it private with chmod 600 "},
        {"malformed part",
         [&] {
             std::ofstream(keys) << "11111111111111111111111111111111\n123\n";
             fs::permissions(keys, fs::perms::owner_read | fs::perms::owner_write);
         },
         "in the field Part2"},
        {"ledger unreachable",
         [&] {
             std::ofstream(keys) << "11111111111111111111111111111111\n"
                                    "1032547698BADCFEEFCDAB8967452301\n";
             setenv("K40_LEDGER", "postgresql://k40@127.0.0.1:1/k40ledger", 1);
         },
         "k40ctl: Cannot reach the key ledger: ", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const ProgramResult refused = run_program(run_args({printer.device()}));
        EXPECT_EQ(refused.status, c.status) << refused.err;
        EXPECT_EQ(count(refused.err, c.said), 1u) << refused.err;
        EXPECT_EQ(count(refused.err, "\n"), 1u) << refused.err;
        EXPECT_EQ(refused.err.find("step 1/"), std::string::npos) << refused.err;
    }
}

// --all-ports takes USB serial adapters only: a motherboard port (this machine's ttyS0, say)
// has no printer behind it, and a run on it would only fail.
TEST_F(StationRun, AllPortsTakesUsbAdaptersOnly) {
    const std::vector<serial::SerialDeviceInfo> devices = serial::list_serial_devices();
    if (std::any_of(devices.begin(), devices.end(), [](const auto& d) { return d.usb; })) {
        GTEST_SKIP() << "a USB serial adapter is plugged in";
    }
    std::vector<std::string> args = run_args({});
    args.push_back("--all-ports");
    const ProgramResult run = run_program(args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err,
              "k40ctl: no USB serial adapter found for --all-ports (name other ports with "
              "--port)\n");
}

// The table on a terminal of 80 columns (a new pseudo-terminal tells no size: the default)
// never draws a line wider than that, and says each printer's end.
TEST_F(StationRun, TheTableFitsEightyColumns) {
    std::vector<std::string> args = run_args({});
    args.insert(args.end(), {"--simulate", "4", "-y", "--json"});
    RunningProgram running(args, "", "", true);
    const ProgramResult run = running.wait();
    EXPECT_EQ(run.status, 0) << run.err;
    std::string shown;  // the terminal's text without its cursor moves
    for (size_t at = 0; at < run.err.size(); ++at) {
        if (run.err[at] == '\x1b' && at + 1 < run.err.size() && run.err[at + 1] == '[') {
            at = run.err.find_first_of("ABCDHJK", at);
            continue;
        }
        shown += run.err[at] == '\r' ? '\n' : run.err[at];
    }
    size_t rows = 0;
    for (const std::string& line : lines(shown)) {
        EXPECT_LE(line.size(), 80u) << line;
        rows += line.find("  passed") != std::string::npos ? 1 : 0;
    }
    EXPECT_NE(shown.find("PORT  "), std::string::npos) << shown;
    EXPECT_GE(rows, 4u) << shown;
    const std::vector<std::string> report = python(kJsonSummary, run.out);
    ASSERT_EQ(report.size(), 5u) << run.out;
    EXPECT_EQ(report[0], "passed");
}

TEST_F(StationRun, AnIpekGoesIntoOnePrinterOnly) {
    SimProcess first;
    SimProcess second;
    std::ofstream(job_) << "[[step]]\ninject = { type = \"ipek\", key-file = \"keys.txt\", ksn = "
                           "\"FFFF9876543210E00000\" }\n";
    const ProgramResult two = run_program(run_args({first.device(), second.device()}));
    EXPECT_EQ(two.status, 2) << two.err;
    EXPECT_NE(two.err.find("an inject step of type \"ipek\" loads one printer only"),
              std::string::npos)
        << two.err;
    EXPECT_EQ(two.err.find("step 1/"), std::string::npos) << two.err;
    const ProgramResult one = run_program(run_args({first.device()}));
    EXPECT_EQ(one.status, 0) << one.err;
}

// The end of a worker's input (its supervisor has gone) stops it as "stop" does: the print ends
// with EOT between two commands, and the worker says it stopped.
TEST_F(StationRun, AWorkerStopsCleanlyWhenItsInputEnds) {
    SlowPrinter printer(root_ / "job");
    ASSERT_TRUE(printer.started());
    RunningProgram worker(
        {K40CTL_PROGRAM, "--yes", "station", "worker", printer.job(), "--port", printer.device()},
        "ledger\t\nkeys\nprinter\tSN-1\tanna\n", "", false, true);
    ASSERT_TRUE(printer.printing());
    worker.closeInput();
    const ProgramResult result = worker.wait();
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_NE(result.out.find("\nstopped\t0\t"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\ndone\tstopped\n"), std::string::npos) << result.out;
    EXPECT_TRUE(printer.endedWithEot());
    EXPECT_TRUE(printer.cutShort());
}

// A ledger location with a password reaches the workers on their input: `ps` never shows it. The
// run's log folder reaches them too. Killed, the supervisor takes its workers with it, each
// stopping its printer cleanly. (Every printer is recorded in the ledger: it must be there.)
TEST_F(StationRun, WorkersShowNoPasswordAndEndWithTheirSupervisor) {
    std::unique_ptr<PostgresServer> server;
    require_server(server);
    if (HasFatalFailure() || IsSkipped()) {
        return;
    }
    const char* kPassword = PostgresServer::kPassword;
    ASSERT_EQ(run_program({K40CTL_PROGRAM, "ledger", "create", server->uri()}).status, 0);
    SlowPrinter printer(root_ / "job");
    ASSERT_TRUE(printer.started());
    const std::string given = (root_ / "Given").string();
    RunningProgram run({K40CTL_PROGRAM, "--yes", "--log-dir", given, "station", "run",
                        printer.job(), "--port", printer.device(), "--serials",
                        serials_file({printer.device()}), "--ledger", server->uri()});
    ASSERT_TRUE(printer.printing());
    const std::vector<pid_t> workers = children_of(run.pid());
    ASSERT_EQ(workers.size(), 1u);
    const std::string shown = command_line(workers[0]);
    EXPECT_NE(shown.find("station worker"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(kPassword), std::string::npos) << shown;
    EXPECT_NE(shown.find("--log-dir " + given + " "), std::string::npos) << shown;

    run.signal(SIGKILL);
    run.wait();
    EXPECT_TRUE(wait_for([&] { return process_ended(workers[0]); }, std::chrono::seconds(60)));
    EXPECT_TRUE(printer.endedWithEot());
    EXPECT_TRUE(printer.cutShort());
}

// --log-dir before "station run" is where the workers write the day log.
TEST_F(StationRun, TheLogFolderGivenReachesTheWorkers) {
    SimProcess printer;
    std::ofstream(job_) << "[[step]]\n"
                           "inject = { type = \"bdk\", key-file = \"keys.txt\", "
                           "ksn = \"FFFF9876543210E00000\" }\n";
    const fs::path given = root_ / "Given";
    std::vector<std::string> args = run_args({printer.device()});
    args.insert(args.begin() + 1, {"--log-dir", given.string()});
    const ProgramResult run = run_program(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(given) && !fs::is_empty(given));
    EXPECT_FALSE(fs::exists(root_ / "Log"));  // K40_LOG_DIR, which --log-dir overrides
}

}  // namespace
}  // namespace k40::test
