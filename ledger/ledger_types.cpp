#include "ledger_types.h"

#include <cstdlib>

#include "ledger_ksn.h"
#include "ledger_store.h"

namespace k40::ledger {

namespace {

constexpr const char* kResultTexts[] = {"reserved", "accepted",  "refused",
                                        "no reply", "line lost", "not sent"};

}  // namespace

const char* result_text(InjectionResult result) {
    return kResultTexts[static_cast<size_t>(result)];
}

std::optional<InjectionResult> result_from_text(const std::string& text) {
    for (size_t i = 0; i < std::size(kResultTexts); ++i) {
        if (text == kResultTexts[i]) {
            return static_cast<InjectionResult>(i);
        }
    }
    return std::nullopt;
}

const char* input_type_text(KeyInputType type) {
    return type == KeyInputType::Bdk ? "BDK" : "IPEK";
}

LedgerRecord record_from_texts(const std::array<std::string, kRecordColumnCount>& texts) {
    LedgerRecord record;
    record.record = std::strtoll(texts[0].c_str(), nullptr, 10);
    record.timeUtc = texts[1];
    record.station = texts[2];
    record.port = texts[3];
    record.serial = texts[4];
    record.ksn = texts[5];
    record.initialKsn = texts[6];
    record.inputType = texts[7] == "BDK" ? KeyInputType::Bdk : KeyInputType::Ipek;
    record.keyKcv = texts[8];
    record.ipekKcv = texts[9];
    record.result = result_from_text(texts[10]).value_or(InjectionResult::Reserved);
    record.resultCode = static_cast<int>(std::strtol(texts[11].c_str(), nullptr, 10));
    record.version = texts[12];
    return record;
}

std::string filter_clause(const ListFilter& filter,
                          const std::function<std::string(int)>& placeholder,
                          std::vector<std::string>& values) {
    std::string clause;
    const auto add = [&](const std::string& condition, const std::string& value) {
        values.push_back(value);
        clause += clause.empty() ? " WHERE " : " AND ";
        clause += condition + placeholder(static_cast<int>(values.size()));
    };
    if (!filter.day.empty()) {
        add("substr(time_utc, 1, 10) = ", filter.day);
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
