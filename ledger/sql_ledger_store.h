// What the SQLite and the PostgreSQL store share, written once in SQL that both understand: the
// creation and upgrade of the tables, the reservation, and the reading of records. A store
// supplies only what differs between the two: how a value's place is written in a statement, how
// a transaction takes its lock, how a statement runs and how its failure is told, and how the
// messages name the ledger.
//
// Thread safety: none; one thread at a time uses a store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ledger_schema.h"
#include "ledger_store.h"

namespace k40::ledger {

/// The rows of a statement's answer: one text per column in each (NULL as "").
using SqlRows = std::vector<std::vector<std::string>>;

class SqlLedgerStore : public LedgerStore {
  public:
    LedgerStatus reserve(const LedgerRecord& record, int64_t& id,
                         std::optional<LedgerRecord>& prior) override;
    LedgerStatus spent_initial_ksns(KeyInputType type, const std::string& kcv,
                                    const std::string& prefix,
                                    std::vector<std::string>& out) override;
    LedgerStatus records(const ListFilter& filter, std::vector<LedgerRecord>& out) override;
    LedgerStatus record_printer(const PrinterRecord& record, int64_t& id) override;
    LedgerStatus printers(const ListFilter& filter, std::vector<PrinterRecord>& out) override;

  protected:
    /// In one transaction under begin_schema_change's lock: refuses a database that holds only
    /// tables of another program, or a ledger of a newer schema (kLedgerNotALedger), or one
    /// without tables unless @p opening is Create (kLedgerMissing); otherwise runs the schema
    /// steps from the ledger's version (0 when it has no tables) up to kSchemaVersion. For
    /// ReadOnly only the refusals are checked, nothing is written. @return the outcome; nothing
    /// is changed on a failure.
    LedgerStatus bring_schema_up_to_date(LedgerOpening opening);

    /// The text that stands for the value numbered @p number (from 1) in a statement.
    virtual std::string placeholder(int number) const = 0;
    /// Starts the transaction that creates or upgrades the tables: one connection at a time.
    virtual LedgerStatus begin_schema_change(const char* doing) = 0;
    /// Starts a transaction that appends to @p table (a reservation, a printer record): one at a
    /// time across all programs and stations, so that the check, the next record number and the
    /// insert see one state.
    virtual LedgerStatus begin_appending(const char* table, const char* doing) = 0;
    /// Runs @p sql with @p values (texts) in the places placeholder() wrote; @p rows, when
    /// given, gets the answer's rows appended. Without values and rows @p sql may hold several
    /// statements. @return the outcome; a failure's message ends "could not <doing>".
    virtual LedgerStatus execute(const std::string& sql, const std::vector<std::string>& values,
                                 const char* doing, SqlRows* rows) = 0;
    /// Ends the open transaction, if any, with ROLLBACK. @return @p status.
    virtual LedgerStatus rolled_back(LedgerStatus status) = 0;
    /// Before a read outside a transaction: makes the connection again when it was lost.
    virtual LedgerStatus ready_to_read() = 0;
    /// A query whose one column is the name of each table in the ledger's database.
    virtual const char* table_names_sql() const = 0;
    /// How the messages name the ledger ("The key ledger file <path>").
    virtual std::string ledger_name() const = 0;
    /// The message for a database whose tables are another program's.
    virtual std::string foreign_tables_text() const = 0;
    /// A status of @p code with the message @p text, as the store words its messages (no
    /// password in them).
    virtual LedgerStatus refusal(int code, const std::string& text) const = 0;

  private:
    /// The schema version of the ledger's tables: kSchemaVersion once brought up to date; a
    /// ledger opened to be read keeps its own, and is read with the columns it has.
    int version_ = kSchemaVersion;

    /// @p version gets the ledger's schema version, after the refusals of
    /// bring_schema_up_to_date.
    LedgerStatus schema_version(const char* doing, int& version);
    /// Runs the schema step from @p version and records version + 1.
    LedgerStatus run_schema_step(int version, const char* doing);
    /// Writes the row of @p texts (a record's texts, its number first and left out) into
    /// @p table with the next record number, which @p id gets.
    LedgerStatus insert_numbered(const char* table, const std::string& names,
                                 std::vector<std::string> texts, const char* doing, int64_t& id);
    /// The WHERE clause of @p filter ("" when it filters nothing) with its values in @p values;
    /// the day is that of @p day_column.
    std::string filter_clause(const ListFilter& filter, const char* day_column,
                              std::vector<std::string>& values) const;
};

}  // namespace k40::ledger
