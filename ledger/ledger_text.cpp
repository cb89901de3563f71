/*
 * Renders injection and printer records as JSON, CSV or a padded text table, each returned as one
 * string. For JSON and CSV, an overload of fields() turns a record into an ordered list of named
 * texts, and the json_of and csv_of templates write that list, so both formats share their names
 * and order. The tables go another way: they choose their own columns, put the headings in as the
 * first row and hand the rows to table_of. No state is kept between calls.
 */
#include "ledger_text.h"

#include <algorithm>

#include "json_text.h"
#include "record_columns.h"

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

// The order of this list is the order of the JSON members and the CSV columns, so moving an entry
// shifts the columns for whoever reads the CSV by position.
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
        {"operator", r.operatorName, false},
    };
}

// Firmware goes out through firmware_text here, while the table for people shortens the digests
// with firmware_cell.
std::vector<Field> fields(const PrinterRecord& r) {
    return {
        {"record", std::to_string(r.record), true},
        {"time_utc", r.timeUtc, false},
        {"station", r.station, false},
        {"port", r.port, false},
        {"serial", r.serial, false},
        {"operator", r.operatorName, false},
        {"started_utc", r.startedUtc, false},
        {"ended_utc", r.endedUtc, false},
        {"firmware", firmware_text(r.firmware), false},
        {"ksn", r.ksn, false},
        {"ipek_kcv", r.ipekKcv, false},
        {"result", r.result, false},
        {"reason", r.reason, false},
        {"version", r.version, false},
    };
}

template <class Record>
std::string json_of(const std::vector<Record>& records) {
    if (records.empty()) {
        return "[]\n";
    }
    std::string json = "[\n";
    for (size_t i = 0; i < records.size(); ++i) {
        json += "  {";
        const std::vector<Field> row = fields(records[i]);
        for (size_t f = 0; f < row.size(); ++f) {
            // A number goes in bare, everything else through json_string, so a row starts like
            // "record": 7, "time_utc": "...".
            json += (f == 0 ? "" : ", ") + json_string(row[f].name) + ": " +
                    (row[f].number ? row[f].value : json_string(row[f].value));
        }
        // JSON allows no comma after the last element: with three records, i = 0 and 1 end in
        // "},", i = 2 in "}".
        json += i + 1 < records.size() ? "},\n" : "}\n";
    }
    return json + "]\n";
}

template <class Record>
std::string csv_of(const std::vector<Record>& records) {
    std::string csv;
    // A default-constructed record supplies the column names, its values unused, so the header
    // line is written even when there are no records.
    const std::vector<Field> names = fields(Record{});
    for (size_t f = 0; f < names.size(); ++f) {
        csv += (f == 0 ? "" : ",") + std::string(names[f].name);
    }
    csv += '\n';
    for (const Record& record : records) {
        const std::vector<Field> row = fields(record);
        for (size_t f = 0; f < row.size(); ++f) {
            // Numbers skip csv_field: digits and a minus sign never need quoting.
            csv += (f == 0 ? "" : ",") + (row[f].number ? row[f].value : csv_field(row[f].value));
        }
        csv += '\n';
    }
    return csv;
}

/// @p rows as a table: columns padded to their widest text and parted by two blanks.
std::string table_of(const std::vector<std::vector<std::string>>& rows) {
    // Needs at least one row, and no row longer than the first, because the first row sets the
    // number of widths. Both callers put their headings there.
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
                // Pads to the column's width plus two: under "Serial number" (13) as the widest
                // text, a 6-character serial gets 9 blanks. The last column gets none, so lines
                // don't end in padding.
                line += std::string(widths[c] - row[c].size() + 2, ' ');
            }
        }
        table += line + "\n";
    }
    return table;
}

/// "fw.app 0123456789abcdef, fw2.app ...": each file with the first 16 digits of its digest.
std::string firmware_cell(const std::vector<FirmwareFile>& firmware) {
    std::string cell;
    for (const FirmwareFile& file : firmware) {
        cell += (cell.empty() ? "" : ", ") + file.name + " " + file.sha256.substr(0, 16);
    }
    return cell;
}

}  // namespace

std::string records_json(const std::vector<LedgerRecord>& records) {
    return json_of(records);
}

std::string records_csv(const std::vector<LedgerRecord>& records) {
    return csv_of(records);
}

std::string printers_json(const std::vector<PrinterRecord>& records) {
    return json_of(records);
}

std::string printers_csv(const std::vector<PrinterRecord>& records) {
    return csv_of(records);
}

}  // namespace k40::ledger

namespace k40::ledger {

std::vector<std::string> record_headings() {
    return {"Record", "Time (UTC)", "Station",  "Port",   "Serial number", "Operator", "KSN",
            "Type",   "Key KCV",    "IPEK KCV", "Result", "Code",          "Version"};
}

// Cells pair with record_headings() by position alone; a column added or moved in one must change
// in the other too.
std::vector<std::string> record_cells(const LedgerRecord& r) {
    return {std::to_string(r.record),
            r.timeUtc,
            r.station,
            r.port,
            r.serial,
            r.operatorName,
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
    return table_of(rows);
}

std::string printers_table(const std::vector<PrinterRecord>& records) {
    if (records.empty()) {
        return "No printer records.\n";
    }
    // The inner braces make one row of headings. The cells pushed below follow the same order; the
    // time of writing and the program version appear only in JSON and CSV.
    std::vector<std::vector<std::string>> rows{{"Record", "Started (UTC)", "Ended (UTC)", "Station",
                                                "Operator", "Port", "Serial number", "Firmware",
                                                "KSN", "IPEK KCV", "Result", "Reason"}};
    for (const PrinterRecord& r : records) {
        rows.push_back({std::to_string(r.record), r.startedUtc, r.endedUtc, r.station,
                        r.operatorName, r.port, r.serial, firmware_cell(r.firmware), r.ksn,
                        r.ipekKcv, r.result, r.reason});
    }
    return table_of(rows);
}

}  // namespace k40::ledger
