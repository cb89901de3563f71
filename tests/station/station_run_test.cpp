// A production run end to end: the supervisor with real workers (k40ctl station worker) on four
// simulated printers over pseudo-terminals, a run list, and the ledger each printer is recorded in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "key_ledger.h"
#include "printer_sim.h"
#include "station_report.h"
#include "station_supervisor.h"
#include "temp_folder.h"

namespace k40::station {
namespace {

std::vector<uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

class Watcher : public StationObserver {
  public:
    void port_changed(const PortState& state) override {
        std::lock_guard lock(mutex_);
        latest_[state.port] = state;
        changed_.notify_all();
    }
    bool wait_for(const std::function<bool(const std::map<std::string, PortState>&)>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return done(latest_); });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, PortState> latest_;
};

// Four printers against a run list of four: three listed serials given, the fourth printer's
// label is not on the list (refused, nothing sent to it), and one listed serial is never seen.
TEST(StationRunTest, ARunOfFourIsReconciledAgainstItsRunList) {
    test::TempFolder folder;
    folder.write("fw.app", std::vector<uint8_t>(4096, 0x3C));
    folder.write("keys.txt", bytes_of("11111111111111111111111111111111\n"
                                      "1032547698BADCFEEFCDAB8967452301\n"));
    std::filesystem::permissions(folder.file("keys.txt"), std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);
    const std::string job = folder.write(
        "job.toml",
        bytes_of("[[step]]\ndownload = [\"fw.app\"]\n[[step]]\ninject = { type = "
                 "\"bdk\", key-file = \"keys.txt\", ksn = \"FFFF9876543210E00000\" }\n"));
    const std::string list = folder.write("run-42.txt", bytes_of("SN-1\nSN-2\nSN-3\nSN-4\n"));
    const std::string ledger = folder.file("ledger.sqlite3");
    ASSERT_TRUE(ledger::open_ledger(ledger, ledger::LedgerOpening::Create).status.ok());

    std::vector<std::unique_ptr<sim::PrinterSim>> sims;
    StationOptions options;
    for (int i = 0; i < 4; ++i) {
        sims.push_back(std::make_unique<sim::PrinterSim>());
        std::string error;
        ASSERT_TRUE(sims.back()->start(error)) << error;
        options.ports.push_back(sims.back()->devicePath());
    }
    options.job_path = job;
    options.yes = true;
    options.ledger = ledger;
    options.log_folder = folder.file("Log");
    options.station = "line 3";
    options.operator_name = "ana";
    options.worker_program = K40CTL_PROGRAM;
    options.run_list = list;
    options.serials = {{options.ports[0], "SN-1"},
                       {options.ports[1], "SN-2"},
                       {options.ports[2], "SN-3"},
                       {options.ports[3], "SN-999"}};
    Watcher watcher;
    StationSupervisor supervisor;
    ASSERT_EQ(supervisor.start(options, watcher), "");
    const std::string& last = options.ports[3];
    ASSERT_TRUE(watcher.wait_for([&](const auto& latest) {
        int passed = 0;
        for (size_t i = 0; i < 3; ++i) {
            passed += latest.count(options.ports[i]) &&
                      latest.at(options.ports[i]).result == PortResult::Passed;
        }
        return passed == 3 && latest.count(last) && latest.at(last).serial_wanted &&
               latest.at(last).result == PortResult::Refused;
    }));
    supervisor.request_stop();
    const int result = supervisor.wait();
    EXPECT_EQ(result, kStationIncomplete);
    EXPECT_TRUE(sims[3]->received().empty()) << "nothing was sent to the refused printer";

    const RunReconciliation r = supervisor.reconciliation();
    EXPECT_EQ(r.done, (std::vector<std::string>{"SN-1", "SN-2", "SN-3"}));
    EXPECT_TRUE(r.failed.empty());
    EXPECT_EQ(r.refused, std::vector<std::string>{"SN-999"});
    EXPECT_EQ(r.never_seen, std::vector<std::string>{"SN-4"});

    // Each printer in the ledger by its own serial, with the operator and station.
    ledger::OpenedLedger opened = ledger::open_ledger(ledger);
    ASSERT_TRUE(opened.status.ok());
    std::vector<std::string> serials;
    for (const ledger::PrinterRecord& record : opened.ledger->list_printers().records) {
        serials.push_back(record.serial);
        EXPECT_EQ(record.operatorName, "ana");
        EXPECT_EQ(record.station, "line 3");
        EXPECT_EQ(record.result, "passed");
        ASSERT_EQ(record.firmware.size(), 1u);
        EXPECT_FALSE(record.ksn.empty());
    }
    std::sort(serials.begin(), serials.end());
    EXPECT_EQ(serials, (std::vector<std::string>{"SN-1", "SN-2", "SN-3"}));

    const std::string json = report_json(station_report(job, result, supervisor));
    EXPECT_NE(json.find("\"run_list\": {\"file\": \"" + list +
                        "\", \"done\": [\"SN-1\", \"SN-2\", \"SN-3\"], \"failed\": [], "
                        "\"refused\": [\"SN-999\"], \"never_seen\": [\"SN-4\"]}"),
              std::string::npos)
        << json;
    EXPECT_NE(
        json.find("\"result\": \"incomplete\", \"station\": \"line 3\", \"operator\": \"ana\""),
        std::string::npos);
    for (auto& sim : sims) {
        sim->stop();
    }
}

}  // namespace
}  // namespace k40::station
