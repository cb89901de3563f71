// The columns of the ledger's tables, one list per table: their names, their SQL definitions, the
// schema step that brought each, and how each maps to a field of its record (LedgerRecord for
// the injections table, PrinterRecord for the printers table). Both stores make the tables,
// write records and read them back through these lists. The SQL is the same in SQLite and
// PostgreSQL.
//
// Thread safety: all functions are pure; any thread may call them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "ledger_schema.h"
#include "ledger_types.h"

namespace k40::ledger {

/// One column of a table whose rows are @p Record.
template <class Record>
struct Column {
    const char* name;
    /// The column's type and constraints in CREATE TABLE and ALTER TABLE ... ADD COLUMN.
    const char* definition;
    /// The schema version whose step made the column: with its table, or added to it later.
    int since;
    /// The record's field as the column's text.
    std::string (*text)(const Record& record);
    /// Sets the record's field from the column's text.
    void (*read)(Record& record, const std::string& text);
};

using RecordColumn = Column<LedgerRecord>;
using PrinterColumn = Column<PrinterRecord>;

/// The schema step that made the printers table (and added the injections' operator).
inline constexpr int kPrinterTableStep = 2;

inline constexpr size_t kRecordColumnCount = 14;
inline constexpr size_t kPrinterColumnCount = 14;

/// The injections table's columns in table order; "record" (the record number) is the first.
/// Columns are only ever appended, each with the schema step that adds it to the ledgers
/// already made (schema_step adds the columns whose since is that step's version).
extern const std::array<RecordColumn, kRecordColumnCount> kRecordColumns;
/// The printers table's columns in table order, "record" first; appended as kRecordColumns.
extern const std::array<PrinterColumn, kPrinterColumnCount> kPrinterColumns;

/// "record, time_utc, ...": the name of every column that a table of schema version @p version
/// has (since below it), in table order, for SELECT and INSERT.
template <class Columns>
std::string column_names(const Columns& columns, int version = kSchemaVersion) {
    std::string names;
    for (const auto& column : columns) {
        if (column.since < version) {
            names += names.empty() ? "" : ", ";
            names += column.name;
        }
    }
    return names;
}

/// "( record INTEGER PRIMARY KEY, time_utc TEXT NOT NULL, ...)": the columns of CREATE TABLE
/// that a table made by the step from schema version @p version has (since at most it).
template <class Columns>
std::string column_definitions(const Columns& columns, int version) {
    std::string definitions = "(";
    for (const auto& column : columns) {
        if (column.since <= version) {
            definitions += definitions.size() > 1 ? ", " : " ";
            definitions += std::string(column.name) + " " + column.definition;
        }
    }
    return definitions + ")";
}

/// A record from the texts of one row that selected column_names(@p columns) (of any version);
/// a missing text reads as "".
template <class Record, size_t Count>
Record record_from_texts(const std::array<Column<Record>, Count>& columns,
                         const std::vector<std::string>& texts) {
    Record record;
    for (size_t i = 0; i < columns.size(); ++i) {
        columns[i].read(record, i < texts.size() ? texts[i] : std::string());
    }
    return record;
}

/// The texts of @p record's columns, in table order.
template <class Record, size_t Count>
std::vector<std::string> record_texts(const std::array<Column<Record>, Count>& columns,
                                      const Record& record) {
    std::vector<std::string> texts;
    for (const auto& column : columns) {
        texts.push_back(column.text(record));
    }
    return texts;
}

/// "ALTER TABLE <table> ADD COLUMN ...;" for each column that the step from schema version
/// @p version adds to a table made before it.
template <class Columns>
std::string added_columns(const char* table, const Columns& columns, int version) {
    std::string sql;
    for (const auto& column : columns) {
        if (column.since == version) {
            sql += std::string("ALTER TABLE ") + table + " ADD COLUMN " + column.name + " " +
                   column.definition + ";";
        }
    }
    return sql;
}

/// column_names of the injections table.
std::string record_column_names();

/// An injection record from the texts of one row that selected record_column_names().
LedgerRecord record_from_texts(const std::vector<std::string>& texts);

/// "fw.app <sha256>;fw2.app <sha256>": the firmware column's text, the files in order, each its
/// name, a blank and its digest, parted by ';' (names hold no ';' and no line end; a name may
/// hold blanks: the digest follows the last one). "" for none.
std::string firmware_text(const std::vector<FirmwareFile>& firmware);
/// The files of a firmware_text; an item without a blank is a name without its digest.
std::vector<FirmwareFile> firmware_from_text(const std::string& text);

}  // namespace k40::ledger
