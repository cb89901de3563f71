#include "record_columns.h"

#include <cstdlib>

namespace k40::ledger {

namespace {

/// A column of text that holds the field @p Field as it is.
template <std::string LedgerRecord::*Field>
constexpr RecordColumn text_column(const char* name) {
    return {name, "TEXT NOT NULL", [](const LedgerRecord& record) { return record.*Field; },
            [](LedgerRecord& record, const std::string& text) { record.*Field = text; }};
}

}  // namespace

const std::array<RecordColumn, kRecordColumnCount> kRecordColumns = {{
    {"record", "INTEGER PRIMARY KEY",
     [](const LedgerRecord& record) { return std::to_string(record.record); },
     [](LedgerRecord& record, const std::string& text) {
         record.record = std::strtoll(text.c_str(), nullptr, 10);
     }},
    text_column<&LedgerRecord::timeUtc>("time_utc"),
    text_column<&LedgerRecord::station>("station"),
    text_column<&LedgerRecord::port>("port"),
    text_column<&LedgerRecord::serial>("serial"),
    text_column<&LedgerRecord::ksn>("ksn"),
    text_column<&LedgerRecord::initialKsn>("initial_ksn"),
    {"input_type", "TEXT NOT NULL CHECK (input_type IN ('IPEK', 'BDK'))",
     [](const LedgerRecord& record) { return std::string(input_type_text(record.inputType)); },
     [](LedgerRecord& record, const std::string& text) {
         record.inputType = text == "BDK" ? KeyInputType::Bdk : KeyInputType::Ipek;
     }},
    text_column<&LedgerRecord::keyKcv>("key_kcv"),
    text_column<&LedgerRecord::ipekKcv>("ipek_kcv"),
    {"result",
     "TEXT NOT NULL CHECK (result IN ('reserved', 'accepted', 'refused', 'no reply', 'line lost', "
     "'not sent'))",
     [](const LedgerRecord& record) { return std::string(result_text(record.result)); },
     [](LedgerRecord& record, const std::string& text) {
         record.result = result_from_text(text).value_or(InjectionResult::Reserved);
     }},
    {"result_code", "INTEGER NOT NULL",
     [](const LedgerRecord& record) { return std::to_string(record.resultCode); },
     [](LedgerRecord& record, const std::string& text) {
         record.resultCode = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
     }},
    text_column<&LedgerRecord::version>("program_version"),
}};

std::string record_column_names() {
    std::string names;
    for (const RecordColumn& column : kRecordColumns) {
        names += names.empty() ? "" : ", ";
        names += column.name;
    }
    return names;
}

std::string record_column_definitions() {
    std::string definitions = "(";
    for (const RecordColumn& column : kRecordColumns) {
        definitions += definitions.size() > 1 ? ", " : " ";
        definitions += std::string(column.name) + " " + column.definition;
    }
    return definitions + ")";
}

LedgerRecord record_from_texts(const std::vector<std::string>& texts) {
    LedgerRecord record;
    for (size_t i = 0; i < kRecordColumns.size(); ++i) {
        kRecordColumns[i].read(record, i < texts.size() ? texts[i] : std::string());
    }
    return record;
}

std::vector<std::string> record_texts(const LedgerRecord& record) {
    std::vector<std::string> texts;
    for (const RecordColumn& column : kRecordColumns) {
        texts.push_back(column.text(record));
    }
    return texts;
}

}  // namespace k40::ledger
