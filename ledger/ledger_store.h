// The storage under a key ledger: one implementation per database (SQLite, PostgreSQL), the same
// tables (ledger_schema.h, record_columns.h) and rules (sql_ledger_store.h) in each. Records
// reach a store already checked and in upper case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ledger_types.h"

namespace k40::ledger {

class LedgerStore {
  public:
    virtual ~LedgerStore() = default;

    /// In one transaction: when a record other than "not sent" holds the same initial KSN with
    /// the same input type and key check value, or with the same IPEK check value, @p prior gets
    /// it and nothing is written; otherwise @p record is written as "reserved" with the next
    /// record number, which @p id gets.
    virtual LedgerStatus reserve(const LedgerRecord& record, int64_t& id,
                                 std::optional<LedgerRecord>& prior) = 0;
    /// Sets the result of the reservation @p id; kLedgerNotOpen when it is not reserved.
    virtual LedgerStatus complete(int64_t id, InjectionResult result, int code) = 0;
    /// The initial KSNs spent for the key whose initial KSNs start with @p prefix (for an IPEK,
    /// also those where it was the IPEK derived from a BDK).
    virtual LedgerStatus spent_initial_ksns(KeyInputType type, const std::string& kcv,
                                            const std::string& prefix,
                                            std::vector<std::string>& out) = 0;
    /// The records that @p filter lets through, by record number.
    virtual LedgerStatus records(const ListFilter& filter, std::vector<LedgerRecord>& out) = 0;
    /// In one transaction: writes @p record with the next printer record number, which @p id
    /// gets.
    virtual LedgerStatus record_printer(const PrinterRecord& record, int64_t& id) = 0;
    /// The printer records of @p filter's day (of their end) and serial number, by number.
    virtual LedgerStatus printers(const ListFilter& filter, std::vector<PrinterRecord>& out) = 0;
};

}  // namespace k40::ledger
