// The storage under a key ledger: one implementation per database (SQLite, PostgreSQL), the same
// tables and rules in each. Records reach a store already checked and in upper case.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ledger_types.h"

namespace k40::ledger {

/// The schema version this program writes. Step i of kSchemaSteps brings a ledger of version i
/// to version i + 1; a new ledger runs them all.
inline constexpr int kSchemaVersion = 1;
inline constexpr const char* kSchemaSteps[kSchemaVersion] = {
    // A record per injection attempt. A released reservation ("not sent") stays on record but
    // leaves the unique index, so its KSN may be reserved again; every other record spends its
    // initial KSN for its key.
    "CREATE TABLE ledger_schema (version INTEGER NOT NULL);"
    "INSERT INTO ledger_schema (version) VALUES (0);"
    "CREATE TABLE injections ("
    " record INTEGER PRIMARY KEY,"
    " time_utc TEXT NOT NULL,"
    " station TEXT NOT NULL,"
    " port TEXT NOT NULL,"
    " serial TEXT NOT NULL,"
    " ksn TEXT NOT NULL,"
    " initial_ksn TEXT NOT NULL,"
    " input_type TEXT NOT NULL CHECK (input_type IN ('IPEK', 'BDK')),"
    " key_kcv TEXT NOT NULL,"
    " ipek_kcv TEXT NOT NULL,"
    " result TEXT NOT NULL CHECK (result IN ('reserved', 'accepted', 'refused', 'no reply',"
    " 'line lost', 'not sent')),"
    " result_code INTEGER NOT NULL,"
    " program_version TEXT NOT NULL);"
    "CREATE UNIQUE INDEX injections_one_use ON injections (input_type, key_kcv, initial_ksn)"
    " WHERE result <> 'not sent';"
    "CREATE INDEX injections_serial ON injections (serial);",
};

/// The columns of a record, in the order record_from_texts reads them.
inline constexpr const char* kRecordColumns =
    "record, time_utc, station, port, serial, ksn, initial_ksn, input_type, key_kcv, ipek_kcv, "
    "result, result_code, program_version";
inline constexpr size_t kRecordColumnCount = 13;

/// A record from its columns as texts (kRecordColumns order).
LedgerRecord record_from_texts(const std::array<std::string, kRecordColumnCount>& texts);

/// The WHERE clause of @p filter ("" when it filters nothing) with its values in @p values; each
/// value's place is written by @p placeholder (given its 1-based number).
std::string filter_clause(const ListFilter& filter,
                          const std::function<std::string(int)>& placeholder,
                          std::vector<std::string>& values);

class LedgerStore {
  public:
    virtual ~LedgerStore() = default;

    /// In one transaction: when a record other than "not sent" holds the same input type, key
    /// check value and initial KSN, @p prior gets it and nothing is written; otherwise @p record
    /// is written as "reserved" with the next record number, which @p id gets.
    virtual LedgerStatus reserve(const LedgerRecord& record, int64_t& id,
                                 std::optional<LedgerRecord>& prior) = 0;
    /// Sets the result of the reservation @p id; kLedgerNotOpen when it is not reserved.
    virtual LedgerStatus complete(int64_t id, InjectionResult result, int code) = 0;
    /// The initial KSNs spent for the key whose initial KSNs start with @p prefix.
    virtual LedgerStatus spent_initial_ksns(KeyInputType type, const std::string& kcv,
                                            const std::string& prefix,
                                            std::vector<std::string>& out) = 0;
    /// The records that @p filter lets through, by record number.
    virtual LedgerStatus records(const ListFilter& filter, std::vector<LedgerRecord>& out) = 0;
};

}  // namespace k40::ledger
