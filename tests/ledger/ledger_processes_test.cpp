// Several stations on one ledger at once, each a separate process: no KSN is ever handed out
// twice, not even when a station is killed in the middle of a reservation.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <set>
#include <thread>

#include "ledger_test_support.h"
#include "programs.h"
#include "wait_for.h"

namespace k40::test {
namespace {

using namespace k40::ledger;

constexpr const char* kStartKsn = "FFFF9876543210E00000";
constexpr const char* kKcv = "08D7B4";

class LedgerStations : public LedgerOnBackend {
  protected:
    std::vector<std::string> station(const std::string& name, long count) const {
        return {K40_LEDGER_HELPER, "reserve", location_, std::to_string(count), name,
                kStartKsn,         kKcv};
    }
    /// The spent records of the ledger, by record number.
    std::vector<LedgerRecord> records() {
        auto ledger = open();
        return ledger ? ledger->list().records : std::vector<LedgerRecord>{};
    }
};

TEST_P(LedgerStations, FourStationsReservingAHundredEachGet400DistinctKsns) {
    if (!open()) {
        return;
    }
    std::vector<std::unique_ptr<RunningProgram>> stations;
    for (int i = 0; i < 4; ++i) {
        stations.push_back(
            std::make_unique<RunningProgram>(station("st" + std::to_string(i), 100)));
    }
    std::set<std::string> handed_out;
    size_t lines = 0;
    for (auto& program : stations) {
        const ProgramResult result = program->wait();
        EXPECT_EQ(result.status, 0) << result.err;
        for (const std::string& ksn : lines_of(result.out)) {
            handed_out.insert(ksn);
            ++lines;
        }
    }
    EXPECT_EQ(lines, 400u);
    EXPECT_EQ(handed_out.size(), 400u);  // none twice

    auto ledger = open();
    ASSERT_TRUE(ledger);
    const LedgerCheck check = ledger->check();
    EXPECT_TRUE(check.passed()) << check_report(check);
    EXPECT_EQ(check.records, 400);
    std::set<std::string> recorded;
    for (const LedgerRecord& record : ledger->list().records) {
        EXPECT_EQ(record.result, InjectionResult::Accepted);
        recorded.insert(record.ksn);
    }
    EXPECT_EQ(recorded, handed_out);
}

TEST_P(LedgerStations, AStationKilledDuringItsReservationsHandsOutNoKsnTwice) {
    if (!open()) {
        return;
    }
    // Two stations that would go on for a long time; each is killed once the ledger holds a good
    // number of its records, at whatever point of a reservation it is then.
    std::vector<std::unique_ptr<RunningProgram>> stations;
    for (int i = 0; i < 2; ++i) {
        stations.push_back(
            std::make_unique<RunningProgram>(station("k" + std::to_string(i), 100000)));
    }
    size_t seen = 0;
    wait_for([&] { return (seen = records().size()) >= 60; }, std::chrono::seconds(120),
             std::chrono::milliseconds(20));
    ASSERT_GE(seen, 60u) << "the stations made too little progress";
    std::set<std::string> handed_out;
    size_t lines = 0;
    for (auto& program : stations) {
        program->signal(SIGKILL);
        const ProgramResult result = program->wait();
        EXPECT_EQ(result.status, -1);  // killed, not ended
        for (const std::string& ksn : lines_of(result.out)) {
            handed_out.insert(ksn);
            ++lines;
        }
    }
    EXPECT_EQ(handed_out.size(), lines);

    // The ledger still opens, holds every KSN handed out, and a new station goes on after them.
    auto ledger = open();
    ASSERT_TRUE(ledger);
    RunningProgram next(station("after", 20));
    const ProgramResult result = next.wait();
    EXPECT_EQ(result.status, 0) << result.err;
    for (const std::string& ksn : lines_of(result.out)) {
        EXPECT_EQ(handed_out.count(ksn), 0u) << ksn << " handed out twice";
    }
    std::set<std::string> recorded;
    for (const LedgerRecord& record : ledger->list().records) {
        recorded.insert(record.ksn);
    }
    for (const std::string& ksn : handed_out) {
        EXPECT_EQ(recorded.count(ksn), 1u) << ksn << " handed out but not on record";
    }
    const LedgerCheck check = ledger->check();
    EXPECT_TRUE(check.passed()) << check_report(check);
}

INSTANTIATE_TEST_SUITE_P(Databases, LedgerStations,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backend_name);

}  // namespace
}  // namespace k40::test
