// k40ctl station run against separate simulated printers: a failure on one printer is that
// printer's alone, Ctrl+C stops every worker and still reports, a bad job starts nothing, and the
// JSON and CSV reports parse and hold the rows.
#include <gtest/gtest.h>
#include <algorithm>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "programs.h"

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
// lines, one a port; a CSV report into "port|step|kind|result" lines, one a row.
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
    "for r in rows: print(r['port']+'|'+r['step']+'|'+r['kind']+'|'+r['result'])\n";

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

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
        job_ = (root_ / "job" / "line.toml").string();
        std::ofstream(job_) << kJob;
        ASSERT_EQ(run_program({K40CTL_PROGRAM, "ledger", "create"}).status, 0);
    }
    void TearDown() override {
        unsetenv("K40_LOG_DIR");
        fs::remove_all(root_);
    }

    std::vector<std::string> run_args(const std::vector<std::string>& ports) const {
        std::vector<std::string> args{K40CTL_PROGRAM, "station", "run", job_};
        for (const std::string& port : ports) {
            args.insert(args.end(), {"--port", port});
        }
        return args;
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
    EXPECT_EQ(report[3].rfind(ports[2] + "|failed||download/passed,inject/failed", 0), 0u)
        << report[3];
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
        // The serial number of a station's record is the printer's port; the two in any order.
        std::vector<std::string> serials{records[1].substr(0, records[1].find(' ')),
                                         records[2].substr(0, records[2].find(' '))};
        std::sort(serials.begin(), serials.end());
        std::vector<std::string> passed{ports[0], ports[3]};
        std::sort(passed.begin(), passed.end());
        EXPECT_EQ(serials, passed);
    }
    EXPECT_EQ(day_logs, 1u);
    // The failed ports are listed with their reasons.
    EXPECT_NE(run.err.find("k40ctl: " + ports[1] + ": failed: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("k40ctl: " + ports[2] + ": failed: "), std::string::npos) << run.err;

    const std::vector<std::string> rows = python(kCsvSummary, "", csv);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0], ports[0] + "|1|download|passed");
    EXPECT_EQ(rows[4], ports[1] + "|2|inject|waiting");
    EXPECT_EQ(rows[7], ports[2] + "|2|inject|failed");
    EXPECT_EQ(rows[11], ports[3] + "|3|print|passed");

    const ProgramResult ledger = run_program({K40CTL_PROGRAM, "ledger", "list", "--json"});
    for (const std::string& ksn : ksns) {
        EXPECT_NE(ledger.out.find("\"ksn\": \"" + ksn + "\""), std::string::npos) << ledger.out;
    }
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
    fs::remove(root_ / "job" / "keys.txt");
    const ProgramResult missing = run_program(run_args({printer.device()}));
    EXPECT_EQ(missing.status, 2) << missing.err;
    EXPECT_NE(missing.err.find("keys.txt"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.err.find("step 1/"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace k40::test
