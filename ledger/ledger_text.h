// Ledger records as text for people and other programs: a JSON array and CSV (RFC 4180).
#pragma once

#include <string>
#include <vector>

#include "ledger_types.h"

namespace k40::ledger {

/// A JSON array with one object per record: record, time_utc, station, port, serial, ksn,
/// initial_ksn, input_type, key_kcv, ipek_kcv, result, result_code, version, operator.
std::string records_json(const std::vector<LedgerRecord>& records);

/// A header line with the same names, then one line per record; a field with a comma, a quote,
/// a line end or blanks at its ends is quoted, its quotes doubled. Lines end with a line feed.
std::string records_csv(const std::vector<LedgerRecord>& records);

/// The column headings of the records for people: "Record", "Time (UTC)", "Station", "Port",
/// "Serial number", "Operator", "KSN", "Type", "Key KCV", "IPEK KCV", "Result", "Code",
/// "Version".
std::vector<std::string> record_headings();
/// @p record's texts under record_headings().
std::vector<std::string> record_cells(const LedgerRecord& record);

/// A table for people: the headings, then one line per record, columns padded to their widest
/// text and parted by two blanks; "No records." when there are none.
std::string records_table(const std::vector<LedgerRecord>& records);

/// The printer records as records_json and records_csv give injections: record, time_utc,
/// station, port, serial, operator, started_utc, ended_utc, firmware (firmware_text: every
/// file's name and full SHA-256), ksn, ipek_kcv, result, reason, version.
std::string printers_json(const std::vector<PrinterRecord>& records);
std::string printers_csv(const std::vector<PrinterRecord>& records);

/// A table of the printer records for people, as records_table; each firmware file shown with
/// the first 16 digits of its SHA-256; "No printer records." when there are none.
std::string printers_table(const std::vector<PrinterRecord>& records);

}  // namespace k40::ledger
