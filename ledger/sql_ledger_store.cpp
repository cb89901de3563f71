/*
 * Keeps the key ledger's tables and rows by building SQL that a concrete store runs for it.
 * Writers open a transaction with begin_schema_change or begin_appending, run statements through
 * execute, send COMMIT as a statement of its own and leave through rolled_back, which ends a
 * transaction still open and passes the status on. Readers call ready_to_read and run one SELECT.
 * bring_schema_up_to_date has to come before them, since it sets version_, by which the readers of
 * whole records choose their columns.
 */
#include "sql_ledger_store.h"

#include <cstdlib>

#include "ledger_ksn.h"
#include "ledger_schema.h"
#include "record_columns.h"

namespace k40::ledger {

LedgerStatus SqlLedgerStore::bring_schema_up_to_date(LedgerOpening opening) {
    const char* doing = "prepare its tables";
    const auto missing = [&] {
        return refusal(kLedgerMissing,
                       ledger_name() + " holds no key ledger (no tables). " + kNewLedgerHint);
    };
    int version = 0;
    if (opening == LedgerOpening::ReadOnly) {
        LedgerStatus status = schema_version("read its tables", version);
        version_ = version;
        return status.ok() && version == 0 ? missing() : status;
    }
    // The lock comes before the version is read: of two programs that open an old ledger at once,
    // the second waits and then reads the version the first one left, so no step runs twice.
    if (LedgerStatus status = begin_schema_change(doing); !status.ok()) {
        return status;
    }
    LedgerStatus status = schema_version(doing, version);
    if (status.ok() && version == 0 && opening != LedgerOpening::Create) {
        status = missing();
    }
    for (int step = version; status.ok() && step < kSchemaVersion; ++step) {
        status = run_schema_step(step, doing);
    }
    if (status.ok()) {
        status = execute("COMMIT", {}, doing, nullptr);
    }
    if (status.ok()) {
        version_ = kSchemaVersion;
    }
    // After a good COMMIT no transaction is open and this only hands the status back; after a
    // failure it undoes all the steps together.
    return rolled_back(status);
}

LedgerStatus SqlLedgerStore::schema_version(const char* doing, int& version) {
    SqlRows tables;
    if (LedgerStatus status = execute(table_names_sql(), {}, doing, &tables); !status.ok()) {
        return status;
    }
    bool has_schema = false;
    bool has_other = false;
    // The ledger's own other tables set has_other too; it counts only where ledger_schema is
    // absent. A database without tables sets neither flag and passes as version 0.
    for (const std::vector<std::string>& table : tables) {
        (table.front() == "ledger_schema" ? has_schema : has_other) = true;
    }
    version = 0;
    if (!has_schema) {
        return has_other ? refusal(kLedgerNotALedger, foreign_tables_text()) : LedgerStatus{};
    }
    SqlRows read;
    if (LedgerStatus status = execute("SELECT version FROM ledger_schema", {}, doing, &read);
        !status.ok()) {
        return status;
    }
    if (read.size() != 1) {
        return refusal(kLedgerFailed, ledger_name() + ": its ledger_schema table holds " +
                                          std::to_string(read.size()) +
                                          " versions instead of one; could not " + doing + ".");
    }
    version = schema_version_from_text(read.front().front());
    if (version > kSchemaVersion) {
        return refusal(kLedgerNotALedger,
                       ledger_name() + " was written by a newer program (schema " +
                           std::to_string(version) + "; this program knows up to " +
                           std::to_string(kSchemaVersion) + ").");
    }
    return {};
}

LedgerStatus SqlLedgerStore::run_schema_step(int version, const char* doing) {
    int64_t shared_up_to = 0;
    if (version == 1) {
        SqlRows rows;
        if (LedgerStatus status = execute(shared_initial_key_sql(), {}, doing, &rows);
            !status.ok()) {
            return status;
        }
        if (!rows.empty() && !rows.front().empty()) {
            shared_up_to = std::strtoll(rows.front().front().c_str(), nullptr, 10);
        }
    }
    LedgerStatus status = execute(schema_step(version, shared_up_to), {}, doing, nullptr);
    if (status.ok()) {
        // The new number is written in the same transaction as the step, so tables and version
        // change together or not at all. From version 0 the step itself must have put the one row
        // into ledger_schema, or this UPDATE would match nothing.
        status = execute("UPDATE ledger_schema SET version = " + std::to_string(version + 1), {},
                         doing, nullptr);
    }
    return status;
}

// A KSN already spent is an ok status with prior filled and id untouched, so callers must look at
// prior before they use id. The check and the insert share one begin_appending lock; otherwise two
// stations could both find the KSN free.
LedgerStatus SqlLedgerStore::reserve(const LedgerRecord& record, int64_t& id,
                                     std::optional<LedgerRecord>& prior) {
    const char* doing = "reserve the KSN";
    if (LedgerStatus status = begin_appending("injections", doing); !status.ok()) {
        return status;
    }
    // Spent for this key, or the same initial key (its IPEK) with this initial KSN, whatever
    // key was entered for it.
    SqlRows held;
    // Everything but 'not sent' counts as spent, an open reservation included. A row with the same
    // initial_ksn and ipek_kcv blocks the request even where its key_kcv differs. Placeholders
    // stand in the text in rising order, each used once, because a store may write them all as a
    // bare "?" that binds by position.
    LedgerStatus status = execute(
        "SELECT " + record_column_names() + " FROM injections WHERE initial_ksn = " +
            placeholder(1) + " AND result <> 'not sent' AND ((input_type = " + placeholder(2) +
            " AND key_kcv = " + placeholder(3) + ") OR ipek_kcv = " + placeholder(4) +
            ") ORDER BY record LIMIT 1",
        {record.initialKsn, input_type_text(record.inputType), record.keyKcv, record.ipekKcv},
        doing, &held);
    if (status.ok() && !held.empty()) {
        prior = record_from_texts(kRecordColumns, held.front());
        return rolled_back({});
    }
    int64_t inserted = 0;
    if (status.ok()) {
        LedgerRecord reserved = record;
        reserved.result = InjectionResult::Reserved;
        reserved.resultCode = 0;
        status = insert_numbered("injections", record_column_names(),
                                 record_texts(kRecordColumns, reserved), doing, inserted);
    }
    if (status.ok()) {
        status = execute("COMMIT", {}, doing, nullptr);
    }
    if (status.ok()) {
        id = inserted;
    }
    return rolled_back(status);
}

LedgerStatus SqlLedgerStore::record_printer(const PrinterRecord& record, int64_t& id) {
    const char* doing = "record the printer";
    if (LedgerStatus status = begin_appending("printers", doing); !status.ok()) {
        return status;
    }
    int64_t inserted = 0;
    LedgerStatus status = insert_numbered("printers", column_names(kPrinterColumns),
                                          record_texts(kPrinterColumns, record), doing, inserted);
    if (status.ok()) {
        status = execute("COMMIT", {}, doing, nullptr);
    }
    if (status.ok()) {
        id = inserted;
    }
    return rolled_back(status);
}

// Needs the transaction of begin_appending on the same table: without it two writers could read
// the same MAX(record). The first of texts is dropped because the subselect gives the number, so
// names must begin with the record column. An empty table has a NULL maximum, which COALESCE turns
// into 0, giving record 1; after record 7 comes 8.
LedgerStatus SqlLedgerStore::insert_numbered(const char* table, const std::string& names,
                                             std::vector<std::string> texts, const char* doing,
                                             int64_t& id) {
    // The record number is the next one under the table's lock, not a sequence's: no gaps.
    texts.erase(texts.begin());
    std::string places;
    for (size_t i = 1; i <= texts.size(); ++i) {
        places += ", " + placeholder(static_cast<int>(i));
    }
    SqlRows rows;
    const LedgerStatus status = execute(std::string("INSERT INTO ") + table + " (" + names +
                                            ") VALUES ((SELECT COALESCE(MAX(record), 0) + 1 FROM " +
                                            table + ")" + places + ") RETURNING record",
                                        texts, doing, &rows);
    if (status.ok() && !rows.empty()) {
        id = std::strtoll(rows.front().front().c_str(), nullptr, 10);
    }
    return status;
}

LedgerStatus SqlLedgerStore::spent_initial_ksns(KeyInputType type, const std::string& kcv,
                                                const std::string& prefix,
                                                std::vector<std::string>& out) {
    if (LedgerStatus status = ready_to_read(); !status.ok()) {
        return status;
    }
    // For an IPEK, kcv is added a second time below instead of reusing place 2, since each place
    // takes its own value.
    std::vector<std::string> values{input_type_text(type), kcv};
    std::string key = "(input_type = " + placeholder(1) + " AND key_kcv = " + placeholder(2) + ")";
    if (type == KeyInputType::Ipek) {
        // An IPEK entry's key is its initial key: spent too where a BDK entry gave that IPEK.
        values.push_back(kcv);
        key = "(" + key + " OR ipek_kcv = " + placeholder(3) + ")";
    }
    // Two values so far put the length at 3 and the prefix at 4; with the extra IPEK value they
    // are 4 and 5. An empty prefix compares "" with "" and so finds all the key's spent KSNs.
    const int next = static_cast<int>(values.size()) + 1;
    values.insert(values.end(), {std::to_string(prefix.size()), prefix});
    SqlRows rows;
    const LedgerStatus status =
        execute("SELECT initial_ksn FROM injections WHERE " + key +
                    " AND result <> 'not sent' AND substr(initial_ksn, 1, " + placeholder(next) +
                    ") = " + placeholder(next + 1),
                values, "read the spent KSNs", &rows);
    // Rows are added to what out already holds. After a failure these may be only the rows read
    // before it, so callers go by the status.
    for (const std::vector<std::string>& row : rows) {
        out.push_back(row.front());
    }
    return status;
}

LedgerStatus SqlLedgerStore::records(const ListFilter& filter, std::vector<LedgerRecord>& out) {
    if (LedgerStatus status = ready_to_read(); !status.ok()) {
        return status;
    }
    std::vector<std::string> values;
    const std::string where = filter_clause(filter, "time_utc", values);
    SqlRows rows;
    // An older ledger opened to be read is asked only for the columns of its version_; naming a
    // later one would make the SELECT fail.
    const LedgerStatus status = execute("SELECT " + column_names(kRecordColumns, version_) +
                                            " FROM injections" + where + " ORDER BY record",
                                        values, "read its records", &rows);
    for (const std::vector<std::string>& row : rows) {
        out.push_back(record_from_texts(kRecordColumns, row));
    }
    return status;
}

LedgerStatus SqlLedgerStore::printers(const ListFilter& filter, std::vector<PrinterRecord>& out) {
    if (LedgerStatus status = ready_to_read(); !status.ok()) {
        return status;
    }
    // A step is numbered by the version it starts from, so a ledger whose version equals
    // kPrinterTableStep has not run it yet; hence <= and not <.
    if (version_ <= kPrinterTableStep) {
        return {};  // an older ledger, opened to be read: no printers table yet
    }
    std::vector<std::string> values;
    const std::string where = filter_clause(filter, "ended_utc", values);
    SqlRows rows;
    const LedgerStatus status = execute("SELECT " + column_names(kPrinterColumns, version_) +
                                            " FROM printers" + where + " ORDER BY record",
                                        values, "read its printer records", &rows);
    for (const std::vector<std::string>& row : rows) {
        out.push_back(record_from_texts(kPrinterColumns, row));
    }
    return status;
}

std::string SqlLedgerStore::filter_clause(const ListFilter& filter, const char* day_column,
                                          std::vector<std::string>& values) const {
    std::string clause;
    const auto add = [&](const std::string& condition, const std::string& value) {
        // The value goes in first, so that values.size() is already its number, counted from 1. A
        // day and a serial give " WHERE substr(time_utc, 1, 10) = ? AND serial = ?" in a store
        // whose places are "?".
        values.push_back(value);
        clause += clause.empty() ? " WHERE " : " AND ";
        clause += condition + placeholder(static_cast<int>(values.size()));
    };
    if (!filter.day.empty()) {
        add(std::string("substr(") + day_column + ", 1, 10) = ", filter.day);
    }
    if (!filter.ksn.empty()) {
        add("initial_ksn = ", initial_ksn_text(filter.ksn));
    }
    if (!filter.serial.empty()) {
        add("serial = ", filter.serial);
    }
    if (!filter.result.empty()) {
        add("result = ", filter.result);
    }
    return clause;
}

}  // namespace k40::ledger
