#include "ledger_schema.h"

#include <charconv>
#include <limits>

#include "record_columns.h"

namespace k40::ledger {

std::string schema_step(int version) {
    if (version == 0) {
        // A record per injection attempt. A released reservation ("not sent") stays on record
        // but leaves the unique index, so its KSN may be reserved again; every other record
        // spends its initial KSN for its key.
        return "CREATE TABLE ledger_schema (version INTEGER NOT NULL);"
               "INSERT INTO ledger_schema (version) VALUES (0);"
               "CREATE TABLE injections " +
               record_column_definitions() +
               ";"
               "CREATE UNIQUE INDEX injections_one_use ON injections (input_type, key_kcv, "
               "initial_ksn) WHERE result <> 'not sent';"
               "CREATE INDEX injections_serial ON injections (serial);";
    }
    return "";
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
