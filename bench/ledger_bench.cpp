// The key ledger's cost per injection: one reservation and its result (two transactions, each
// synced to the disk) per iteration, on a SQLite file with full sync and on a PostgreSQL server
// over its Unix socket (a server of the benchmark's own, as in the tests).
//
// Goal: the ledger adds less than 5% to an injection's time on the line. The injection's reply
// read ends only when 100 ms pass after the reply's last byte, so an injection takes more than
// 100 ms; the ledger's part must stay under 5 ms, i.e. at least 200 reservations per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "key_ledger.h"
#include "keys/dukpt_page_rules.h"
#include "postgres_server.h"

namespace {

using namespace k40::ledger;

void reserve_and_complete(benchmark::State& state, const std::string& location) {
    OpenedLedger opened = open_ledger(location);
    if (!opened.status.ok()) {
        state.SkipWithError(opened.status.message.c_str());
        return;
    }
    std::string ksn = "FFFF9876543210E00000";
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
    state.SetItemsProcessed(state.iterations());  // reservations per second; Time: per injection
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
