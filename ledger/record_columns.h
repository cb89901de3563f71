// The columns of a ledger record, in one list: their names, their SQL definitions and how each
// maps to a field of LedgerRecord. Both stores make the injections table, write records and read
// them back through this list. The SQL is the same in SQLite and PostgreSQL.
//
// Thread safety: all functions are pure; any thread may call them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "ledger_types.h"

namespace k40::ledger {

/// One column of the injections table.
struct RecordColumn {
    const char* name;
    /// The column's type and constraints in CREATE TABLE.
    const char* definition;
    /// The record's field as the column's text.
    std::string (*text)(const LedgerRecord& record);
    /// Sets the record's field from the column's text.
    void (*read)(LedgerRecord& record, const std::string& text);
};

inline constexpr size_t kRecordColumnCount = 13;

/// The columns in table order; "record" (the record number) is the first. Columns are only ever
/// appended: a new one also needs a schema step that adds it to the ledgers already made.
extern const std::array<RecordColumn, kRecordColumnCount> kRecordColumns;

/// "record, time_utc, ...": every column's name, in table order, for SELECT and INSERT.
std::string record_column_names();

/// "( record INTEGER PRIMARY KEY, time_utc TEXT NOT NULL, ...)": the columns of CREATE TABLE.
std::string record_column_definitions();

/// A record from the texts of one row that selected record_column_names(); a missing text
/// reads as "".
LedgerRecord record_from_texts(const std::vector<std::string>& texts);

/// The texts of @p record's columns, in table order.
std::vector<std::string> record_texts(const LedgerRecord& record);

}  // namespace k40::ledger
