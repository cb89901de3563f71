// A ledger written by an older program, on each database: opening it keeps every record, `check`
// names the initial keys that went into two printers before one initial key with one KSN was
// held to one printer, and from then on the rule holds, in the reservation and in the tables.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include "ledger_schema.h"
#include "ledger_test_support.h"
#include "record_columns.h"

namespace k40::test {
namespace {

using namespace k40::ledger;

constexpr const char* kKsn = "FFFF9876543210E00000";
constexpr const char* kNext = "FFFF9876543211000000";
constexpr const char* kThird = "FFFF9876543211200000";

/// Runs @p sql on the ledger's database as another program would. @return whether it ran.
bool run_sql(Backend backend, const std::string& location, const std::string& sql) {
    if (backend == Backend::Sqlite) {
        sqlite3* db = nullptr;
        bool ran = sqlite3_open(location.c_str(), &db) == SQLITE_OK &&
                   sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ran;
    }
    PGconn* conn = PQconnectdb(location.c_str());
    PGresult* result = PQexec(conn, sql.c_str());
    const bool ran = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    PQfinish(conn);
    return ran;
}

/// The injections table's columns as the first schemas had them.
constexpr const char* kFirstColumns =
    "record, time_utc, station, port, serial, ksn, initial_ksn, input_type, key_kcv, ipek_kcv, "
    "result, result_code, program_version";

/// An accepted record as an older program wrote it.
std::string record_sql(int record, const char* type, const char* key_kcv, const char* ipek_kcv,
                       const char* ksn, const char* serial) {
    return std::string("INSERT INTO injections (") + kFirstColumns + ") VALUES (" +
           std::to_string(record) + ", '2025-03-07T10:00:00Z', 'bench-1', 'COM3', '" + serial +
           "', '" + ksn + "', '" + ksn + "', '" + type + "', '" + key_kcv + "', '" + ipek_kcv +
           "', 'accepted', 0, '1.1.28');";
}

class LedgerUpgrade : public LedgerOnBackend {};

TEST_P(LedgerUpgrade, RecordsStayCheckNamesAnInitialKeyInTwoPrintersAndTheRuleHoldsFromThen) {
    // The tables of the first schema, with the pair it let through: the IPEK a BDK gave for a
    // KSN, and the same IPEK typed as such with the same KSN, in two printers.
    ASSERT_TRUE(run_sql(GetParam(), location_,
                        schema_step(0) + "UPDATE ledger_schema SET version = 1;" +
                            record_sql(1, "BDK", "08D7B4", "AF8C07", kKsn, "SN-1") +
                            record_sql(2, "IPEK", "AF8C07", "AF8C07", kKsn, "SN-2") +
                            record_sql(3, "BDK", "08D7B4", "5D6E7F", kNext, "SN-3")));
    auto ledger = open();
    ASSERT_TRUE(ledger);
    const RecordList kept = ledger->list();
    ASSERT_TRUE(kept.status.ok()) << kept.status.message;
    ASSERT_EQ(kept.records.size(), 3u);
    EXPECT_EQ(kept.records[1].serial, "SN-2");
    EXPECT_EQ(kept.records[1].inputType, KeyInputType::Ipek);

    const LedgerCheck check = ledger->check();
    EXPECT_FALSE(check.passed());
    EXPECT_EQ(check.problems,
              std::vector<std::string>{
                  "Initial KSN FFFF9876543210E00000 with the initial key of check value AF8C07 "
                  "is in two printers: records 1 (entered as the BDK with check value 08D7B4, "
                  "station bench-1, serial number \"SN-1\") and 2 (entered as the IPEK with check "
                  "value AF8C07, station bench-1, serial number \"SN-2\")."})
        << check_report(check);

    // From now on: the reservation refuses the same initial key with the same initial KSN...
    ReservationRequest as_ipek = request_for(kNext, "SN-4", "bench-2", "5D6E7F");
    as_ipek.inputType = KeyInputType::Ipek;
    as_ipek.ipekKcv = "5D6E7F";
    EXPECT_EQ(ledger->reserve(as_ipek).status.code, kLedgerKsnSpent);
    as_ipek.ksn = kThird;
    as_ipek.keyKcv = as_ipek.ipekKcv = "77AA88";
    ASSERT_TRUE(ledger->reserve(as_ipek).status.ok());
    // ...and the tables refuse it to a program that writes around the reservation.
    EXPECT_FALSE(
        run_sql(GetParam(), location_, record_sql(5, "BDK", "C0FFEE", "77AA88", kThird, "SN-5")));
    EXPECT_TRUE(
        run_sql(GetParam(), location_, record_sql(5, "BDK", "C0FFEE", "99BB00", kThird, "SN-5")));
    EXPECT_EQ(ledger->list().records.size(), 5u);
    EXPECT_TRUE(open()) << "an upgraded ledger opens again as it is";
}

TEST_P(LedgerUpgrade, ALedgerWithoutOperatorsOrPrintersKeepsEveryRecordAndTakesBoth) {
    // The tables as the program before the operator and the printer records made them.
    ASSERT_TRUE(run_sql(GetParam(), location_,
                        schema_step(0) + schema_step(1) + "UPDATE ledger_schema SET version = 2;" +
                            record_sql(1, "BDK", "08D7B4", "AF8C07", kKsn, "SN-1") +
                            record_sql(2, "BDK", "08D7B4", "5D6E7F", kNext, "SN-2")));
    {
        // Read as it is (listing, checking): nothing is changed, nothing is missed.
        const OpenedLedger read = open_ledger(location_, LedgerOpening::ReadOnly);
        ASSERT_TRUE(read.status.ok()) << read.status.message;
        EXPECT_EQ(read.ledger->list().records.size(), 2u);
        const PrinterList none = read.ledger->list_printers();
        EXPECT_TRUE(none.status.ok()) << none.status.message;
        EXPECT_TRUE(none.records.empty());
        EXPECT_TRUE(read.ledger->check().passed()) << check_report(read.ledger->check());
    }
    auto ledger = open();
    ASSERT_TRUE(ledger);
    const RecordList kept = ledger->list();
    ASSERT_TRUE(kept.status.ok()) << kept.status.message;
    ASSERT_EQ(kept.records.size(), 2u);
    EXPECT_EQ(kept.records[1].serial, "SN-2");
    EXPECT_EQ(kept.records[1].result, InjectionResult::Accepted);
    EXPECT_EQ(kept.records[0].operatorName, "");

    ReservationRequest request = request_for(kThird, "SN-3");
    request.operatorName = "Ana";
    const Reservation third = ledger->reserve(request);
    ASSERT_TRUE(third.status.ok()) << third.status.message;
    EXPECT_EQ(third.id, 3);
    EXPECT_EQ(ledger->list().records.at(2).operatorName, "Ana");
    PrinterRecordRequest printer;
    printer.station = "bench-1";
    printer.serial = "SN-3";
    printer.startedUtc = printer.endedUtc = "2026-12-18T09:41:00Z";
    printer.result = "passed";
    const PrinterRecordWrite written = ledger->record_printer(printer);
    ASSERT_TRUE(written.status.ok()) << written.status.message;
    EXPECT_EQ(written.id, 1);
    EXPECT_EQ(ledger->list_printers().records.size(), 1u);
    const LedgerCheck check = ledger->check();
    EXPECT_TRUE(check.passed()) << check_report(check);
    EXPECT_TRUE(open()) << "an upgraded ledger opens again as it is";
}

INSTANTIATE_TEST_SUITE_P(Databases, LedgerUpgrade,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres), backend_name);

}  // namespace
}  // namespace k40::test
