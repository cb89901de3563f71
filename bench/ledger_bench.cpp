// The key ledger's cost per injection: one reservation and its result (two transactions, each
// synced to the disk) per iteration, on a SQLite file with full sync and on a PostgreSQL server
// over its Unix socket (a server of the benchmark's own, as in the tests).
//
// Goal: the ledger adds less than 5% to an injection's time on the line. That time is measured
// here too: one injection as the DUKPT page sends it, to the simulated printer on a
// pseudo-terminal paced at 115200 baud. Each ledger benchmark gives its time per injection as a
// share of it (share_of_injection).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "key_ledger.h"
#include "keys/dukpt_task.h"
#include "keys/key_operations.h"
#include "keys/ksn_rules.h"
#include "postgres_server.h"
#include "printer_sim.h"
#include "protocol/link_state.h"
#include "serial/com_port.h"
#include "trace/trace.h"

namespace {

using namespace k40::ledger;

constexpr int32_t kBaud = 115200;
constexpr const char* kBdk = "0123456789ABCDEFFEDCBA9876543210";
constexpr const char* kZeros = "00000000000000000000000000000000";
constexpr const char* kFirstKsn = "FFFF9876543210E00000";

// The simulated printer on a pseudo-terminal, paced at the line rate, with the tool's port open
// on it as the shared port.
class PacedPrinter {
  public:
    PacedPrinter() : printer_(options()), quiet_(std::fopen("/dev/null", "w")) {
        k40::protocol::reset_link_state();
        k40::trace::set_output_stream(quiet_);  // not a line per injection among the figures
        k40::trace::set_error_stream(quiet_);
        if (!printer_.start(error_)) {
            return;
        }
        port_ = k40::serial::com_open_name(printer_.devicePath().c_str(), kBaud);
        if (port_ == k40::serial::INVALID_PORT) {
            error_ = "cannot open the simulator's pseudo-terminal";
            return;
        }
        k40::serial::sharedPort = port_;
    }
    ~PacedPrinter() {
        k40::serial::sharedPort = k40::serial::INVALID_PORT;
        if (port_ != k40::serial::INVALID_PORT) {
            k40::serial::com_close(port_);
        }
        printer_.stop();
        k40::trace::set_output_stream(nullptr);
        k40::trace::set_error_stream(nullptr);
        if (quiet_ != nullptr) {
            std::fclose(quiet_);
        }
    }
    PacedPrinter(const PacedPrinter&) = delete;
    PacedPrinter& operator=(const PacedPrinter&) = delete;

    const std::string& error() const { return error_; }

  private:
    static k40::sim::SimOptions options() {
        k40::sim::SimOptions options;
        options.paceBaud = kBaud;
        return options;
    }

    k40::sim::PrinterSim printer_;
    std::FILE* quiet_;
    std::string error_;
    k40::serial::PortHandle port_ = k40::serial::INVALID_PORT;
};

// One injection as the page sends it (BDK type, next KSN each time). @return its time in seconds,
// or a negative number when it failed.
double timed_injection(k40::keys::DukptTask& task, std::string& ksn) {
    ksn = k40::keys::next_ksn_text(ksn);
    task.setKsn(ksn);
    task.setKeyParts(kBdk, kZeros, k40::keys::KeyInputType::Bdk);
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = k40::keys::dukpt_inject(task, k40::keys::KeyInputType::Bdk);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result == 0 ? seconds : -1.0;
}

// The mean time of one injection on the line, measured once (a few injections) for the ledger
// benchmarks' share. @return seconds; 0 when the simulator could not be reached.
double injection_seconds() {
    static const double measured = [] {
        constexpr int kInjections = 5;
        const PacedPrinter printer;
        if (!printer.error().empty()) {
            return 0.0;
        }
        k40::keys::DukptTask task;
        std::string ksn = kFirstKsn;
        double total = 0;
        for (int i = 0; i < kInjections; ++i) {
            const double seconds = timed_injection(task, ksn);
            if (seconds < 0) {
                return 0.0;
            }
            total += seconds;
        }
        return total / kInjections;
    }();
    return measured;
}

// One injection on the line: what the ledger's share is measured against.
void BM_InjectionOnTheLine(benchmark::State& state) {
    const PacedPrinter printer;
    if (!printer.error().empty()) {
        state.SkipWithError(printer.error().c_str());
        return;
    }
    k40::keys::DukptTask task;
    std::string ksn = kFirstKsn;
    for (auto _ : state) {
        const double seconds = timed_injection(task, ksn);
        if (seconds < 0) {
            state.SkipWithError("the injection failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_InjectionOnTheLine)->UseManualTime()->Unit(benchmark::kMillisecond);

void reserve_and_complete(benchmark::State& state, const std::string& location) {
    OpenedLedger opened = open_ledger(location, LedgerOpening::Create);
    if (!opened.status.ok()) {
        state.SkipWithError(opened.status.message.c_str());
        return;
    }
    std::string ksn = kFirstKsn;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ksn = k40::keys::next_ksn_text(ksn);
        const Reservation reservation = opened.ledger->reserve(
            {"bench", "/dev/ttyUSB0", "SN", ksn, KeyInputType::Bdk, "08D7B4", "1A2B3C", "bench"});
        if (!reservation.status.ok() ||
            !opened.ledger->complete(reservation.id, InjectionResult::Accepted).ok()) {
            state.SkipWithError(reservation.status.message.c_str());
            return;
        }
    }
    const double per_injection =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());  // reservations per second; Time: per injection
    if (const double injection = injection_seconds(); injection > 0) {
        state.counters["injection_ms"] = injection * 1000.0;
        state.counters["share_of_injection"] = per_injection / injection;
    }
}

void BM_LedgerSqliteFullSync(benchmark::State& state) {
    char folder[] = "/tmp/k40-bench-ledger-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    reserve_and_complete(state, std::string(folder) + "/ledger.sqlite3");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_LedgerSqliteFullSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LedgerPostgresSocket(benchmark::State& state) {
    const k40::test::PostgresServer server;
    if (!server.running()) {
        state.SkipWithError(("the PostgreSQL server did not start: " + server.error()).c_str());
        return;
    }
    reserve_and_complete(state, server.uri());
}
BENCHMARK(BM_LedgerPostgresSocket)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
