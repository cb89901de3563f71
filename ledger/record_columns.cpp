/*
 * Holds the two lists that turn a ledger record into a row of texts and back, with one pair of
 * functions for each column. The header's templates walk a list in order, for the names and
 * definitions in the SQL, for the texts to write and for the fields to read. A value finds its
 * field by position alone, so a row must be selected in the order of its list. The firmware column
 * packs several files into one text, and firmware_text and firmware_from_text must keep to the
 * same format.
 */
#include "record_columns.h"

#include <cstdlib>

namespace k40::ledger {

namespace {

/// A column of text that holds the string field @p Field (of Record or a base) as it is.
template <class Record, auto Field>
constexpr Column<Record> text_column(const char* name, int since = 0,
                                     const char* definition = "TEXT NOT NULL") {
    // Field is a template argument, so the lambdas capture nothing and convert to the plain
    // function pointers that Column holds. Being auto, it also takes a pointer to a member of a
    // base of Record.
    return {name, definition, since, [](const Record& record) { return record.*Field; },
            [](Record& record, const std::string& text) { record.*Field = text; }};
}

/// The record number, the first column of each table.
template <class Record>
constexpr Column<Record> number_column(int since) {
    return {"record", "INTEGER PRIMARY KEY", since,
            [](const Record& record) { return std::to_string(record.record); },
            [](Record& record, const std::string& text) {
                // Text without a leading number gives 0, so a missing number reads as record 0 and
                // nothing is thrown.
                record.record = std::strtoll(text.c_str(), nullptr, 10);
            }};
}

/// A text column added to a table that exists: the rows already there read as "".
constexpr const char* kAddedText = "TEXT NOT NULL DEFAULT ''";

// With step 2, column_names leaves a column out for schema version 2 and lists it from version 3
// on, as it tests since < version.
constexpr int kPrinterStep = kPrinterTableStep;

}  // namespace

// The entries must match kRecordColumnCount: a larger count would end the array with null names
// and functions. operator_name joins a table that may already hold rows, so its NOT NULL needs a
// default.
const std::array<RecordColumn, kRecordColumnCount> kRecordColumns = {{
    number_column<LedgerRecord>(0),
    text_column<LedgerRecord, &LedgerRecord::timeUtc>("time_utc"),
    text_column<LedgerRecord, &LedgerRecord::station>("station"),
    text_column<LedgerRecord, &LedgerRecord::port>("port"),
    text_column<LedgerRecord, &LedgerRecord::serial>("serial"),
    text_column<LedgerRecord, &LedgerRecord::ksn>("ksn"),
    text_column<LedgerRecord, &LedgerRecord::initialKsn>("initial_ksn"),
    {"input_type", "TEXT NOT NULL CHECK (input_type IN ('IPEK', 'BDK'))", 0,
     [](const LedgerRecord& record) { return std::string(input_type_text(record.inputType)); },
     [](LedgerRecord& record, const std::string& text) {
         // Anything but the exact text "BDK" reads as Ipek, a missing text included.
         record.inputType = text == "BDK" ? KeyInputType::Bdk : KeyInputType::Ipek;
     }},
    text_column<LedgerRecord, &LedgerRecord::keyKcv>("key_kcv"),
    text_column<LedgerRecord, &LedgerRecord::ipekKcv>("ipek_kcv"),
    {"result",
     "TEXT NOT NULL CHECK (result IN ('reserved', 'accepted', 'refused', 'no reply', 'line lost', "
     "'not sent'))",
     0, [](const LedgerRecord& record) { return std::string(result_text(record.result)); },
     [](LedgerRecord& record, const std::string& text) {
         // Text that names no result reads as Reserved, not as an error.
         record.result = result_from_text(text).value_or(InjectionResult::Reserved);
     }},
    {"result_code", "INTEGER NOT NULL", 0,
     [](const LedgerRecord& record) { return std::to_string(record.resultCode); },
     [](LedgerRecord& record, const std::string& text) {
         record.resultCode = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
     }},
    text_column<LedgerRecord, &LedgerRecord::version>("program_version"),
    text_column<LedgerRecord, &LedgerRecord::operatorName>("operator_name", kPrinterStep,
                                                           kAddedText),
}};

// The whole table comes from one step, so no column needs a default for older rows.
const std::array<PrinterColumn, kPrinterColumnCount> kPrinterColumns = {{
    number_column<PrinterRecord>(kPrinterStep),
    text_column<PrinterRecord, &PrinterRecord::timeUtc>("time_utc", kPrinterStep),
    text_column<PrinterRecord, &PrinterRecord::station>("station", kPrinterStep),
    text_column<PrinterRecord, &PrinterRecord::port>("port", kPrinterStep),
    text_column<PrinterRecord, &PrinterRecord::serial>("serial", kPrinterStep),
    text_column<PrinterRecord, &PrinterRecord::operatorName>("operator_name", kPrinterStep),
    text_column<PrinterRecord, &PrinterRecord::startedUtc>("started_utc", kPrinterStep),
    text_column<PrinterRecord, &PrinterRecord::endedUtc>("ended_utc", kPrinterStep),
    {"firmware", "TEXT NOT NULL", kPrinterStep,
     [](const PrinterRecord& record) { return firmware_text(record.firmware); },
     [](PrinterRecord& record, const std::string& text) {
         record.firmware = firmware_from_text(text);
     }},
    text_column<PrinterRecord, &PrinterRecord::ksn>("ksn", kPrinterStep),
    text_column<PrinterRecord, &PrinterRecord::ipekKcv>("ipek_kcv", kPrinterStep),
    text_column<PrinterRecord, &PrinterRecord::result>(
        "result", kPrinterStep, "TEXT NOT NULL CHECK (result IN ('passed', 'failed', 'stopped'))"),
    text_column<PrinterRecord, &PrinterRecord::reason>("reason", kPrinterStep),
    text_column<PrinterRecord, &PrinterRecord::version>("program_version", kPrinterStep),
}};

std::string record_column_names() {
    return column_names(kRecordColumns);
}

// The call with two arguments picks the header's template, not this function again. A row selected
// for schema version 2 has 13 texts, so operator_name, at index 13, reads as "".
LedgerRecord record_from_texts(const std::vector<std::string>& texts) {
    return record_from_texts(kRecordColumns, texts);
}

std::string firmware_text(const std::vector<FirmwareFile>& firmware) {
    std::string text;
    for (const FirmwareFile& file : firmware) {
        // Each item adds at least its blank, so the text is empty only before the first file and a
        // ';' stands only between items.
        text += (text.empty() ? "" : ";") + file.name + " " + file.sha256;
    }
    return text;
}

std::vector<FirmwareFile> firmware_from_text(const std::string& text) {
    std::vector<FirmwareFile> files;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string item = text.substr(start, end - start);
        // In "a.bin 12ab;b c 34cd" the second item is "b c 34cd": its last blank is at 3, which
        // gives the name "b c" and the digest "34cd".
        const size_t blank = item.rfind(' ');
        files.push_back(blank == std::string::npos
                            ? FirmwareFile{item, ""}
                            : FirmwareFile{item.substr(0, blank), item.substr(blank + 1)});
        // After the last item this is one past the text's size, which ends the loop. A ';' at the
        // very end adds no empty item.
        start = end + 1;
    }
    return files;
}

}  // namespace k40::ledger
