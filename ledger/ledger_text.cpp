#include "ledger_text.h"

#include <algorithm>

#include "json_text.h"

namespace k40::ledger {

using app::csv_field;
using app::json_string;

namespace {

/// The fields of a record as texts, and whether each is a number (unquoted in JSON).
struct Field {
    const char* name;
    std::string value;
    bool number;
};

std::vector<Field> fields(const LedgerRecord& r) {
    return {
        {"record", std::to_string(r.record), true},
        {"time_utc", r.timeUtc, false},
        {"station", r.station, false},
        {"port", r.port, false},
        {"serial", r.serial, false},
        {"ksn", r.ksn, false},
        {"initial_ksn", r.initialKsn, false},
        {"input_type", input_type_text(r.inputType), false},
        {"key_kcv", r.keyKcv, false},
        {"ipek_kcv", r.ipekKcv, false},
        {"result", result_text(r.result), false},
        {"result_code", std::to_string(r.resultCode), true},
        {"version", r.version, false},
    };
}

}  // namespace

std::string records_json(const std::vector<LedgerRecord>& records) {
    if (records.empty()) {
        return "[]\n";
    }
    std::string json = "[\n";
    for (size_t i = 0; i < records.size(); ++i) {
        json += "  {";
        const std::vector<Field> row = fields(records[i]);
        for (size_t f = 0; f < row.size(); ++f) {
            json += (f == 0 ? "" : ", ") + json_string(row[f].name) + ": " +
                    (row[f].number ? row[f].value : json_string(row[f].value));
        }
        json += i + 1 < records.size() ? "},\n" : "}\n";
    }
    return json + "]\n";
}

std::string records_csv(const std::vector<LedgerRecord>& records) {
    std::string csv;
    const std::vector<Field> names = fields(LedgerRecord{});
    for (size_t f = 0; f < names.size(); ++f) {
        csv += (f == 0 ? "" : ",") + std::string(names[f].name);
    }
    csv += '\n';
    for (const LedgerRecord& record : records) {
        const std::vector<Field> row = fields(record);
        for (size_t f = 0; f < row.size(); ++f) {
            csv += (f == 0 ? "" : ",") + (row[f].number ? row[f].value : csv_field(row[f].value));
        }
        csv += '\n';
    }
    return csv;
}

}  // namespace k40::ledger

namespace k40::ledger {

std::vector<std::string> record_headings() {
    return {"Record", "Time (UTC)", "Station",  "Port",   "Serial number", "KSN",
            "Type",   "Key KCV",    "IPEK KCV", "Result", "Code",          "Version"};
}

std::vector<std::string> record_cells(const LedgerRecord& r) {
    return {std::to_string(r.record),
            r.timeUtc,
            r.station,
            r.port,
            r.serial,
            r.ksn,
            input_type_text(r.inputType),
            r.keyKcv,
            r.ipekKcv,
            result_text(r.result),
            std::to_string(r.resultCode),
            r.version};
}

std::string records_table(const std::vector<LedgerRecord>& records) {
    if (records.empty()) {
        return "No records.\n";
    }
    std::vector<std::vector<std::string>> rows{record_headings()};
    for (const LedgerRecord& record : records) {
        rows.push_back(record_cells(record));
    }
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    std::string table;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) {
                line += std::string(widths[c] - row[c].size() + 2, ' ');
            }
        }
        table += line + "\n";
    }
    return table;
}

}  // namespace k40::ledger
