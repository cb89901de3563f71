#include "ledger_schema.h"

#include <charconv>
#include <limits>

#include "record_columns.h"

namespace k40::ledger {

const char* shared_initial_key_sql() {
    return "SELECT COALESCE(MAX(a.record), 0) FROM injections a WHERE a.result <> 'not sent' "
           "AND EXISTS (SELECT 1 FROM injections b WHERE b.record <> a.record AND "
           "b.result <> 'not sent' AND b.ipek_kcv = a.ipek_kcv AND b.initial_ksn = "
           "a.initial_ksn)";
}

std::string schema_step(int version, int64_t shared_up_to) {
    if (version < 0 || version >= kSchemaVersion) {
        return "";
    }
    // Columns appended to the tables made before this step; a new ledger makes its tables with
    // the first columns and runs every step, so it ends with the same tables as an upgraded one.
    std::string sql = version > 0 ? added_columns("injections", kRecordColumns, version) : "";
    if (version > kPrinterTableStep) {
        sql += added_columns("printers", kPrinterColumns, version);
    }
    if (version == kPrinterTableStep) {
        // A record per printer that a station took through its job, whatever the job held.
        sql += "CREATE TABLE printers " + column_definitions(kPrinterColumns, version) +
               ";"
               "CREATE INDEX printers_serial ON printers (serial);"
               "CREATE INDEX printers_ended ON printers (ended_utc);";
    }
    if (version == 1) {
        // One initial key with one initial KSN in one printer, whatever key was entered: an
        // IPEK typed as such and the same IPEK derived from a BDK are one key.
        sql +=
            "CREATE UNIQUE INDEX injections_one_initial_key ON injections (ipek_kcv, "
            "initial_ksn) WHERE result <> 'not sent' AND record > " +
            std::to_string(shared_up_to) + ";";
    }
    if (version == 0) {
        // A record per injection attempt. A released reservation ("not sent") stays on record
        // but leaves the unique index, so its KSN may be reserved again; every other record
        // spends its initial KSN for its key.
        sql +=
            "CREATE TABLE ledger_schema (version INTEGER NOT NULL);"
            "INSERT INTO ledger_schema (version) VALUES (0);"
            "CREATE TABLE injections " +
            column_definitions(kRecordColumns, 0) +
            ";"
            "CREATE UNIQUE INDEX injections_one_use ON injections (input_type, key_kcv, "
            "initial_ksn) WHERE result <> 'not sent';"
            "CREATE INDEX injections_serial ON injections (serial);";
    }
    return sql;
}

int schema_version_from_text(const std::string& text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return 0;
    }
    int version = 0;
    const std::from_chars_result parsed =
        std::from_chars(text.data(), text.data() + text.size(), version);
    return parsed.ec == std::errc::result_out_of_range ? std::numeric_limits<int>::max() : version;
}

}  // namespace k40::ledger
