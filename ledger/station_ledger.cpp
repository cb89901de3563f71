/*
 * Works out which ledger and which station name apply, and writes both choices back to the
 * settings store. Stored values are read through one helper that turns a missing value into an
 * empty string, so an absent setting and an empty one both lead to the default. Choosing between
 * the sources is left to choose_ledger_location; the code here gathers the candidates for it and
 * words the result for display.
 */
#include "station_ledger.h"

#include "files/file_io.h"
#include "log_folder.h"

namespace k40::ledger {
namespace {

std::string stored_value(const app::SettingsStore& store, const char* name) {
    std::string value;
    return store.readString(name, value) ? value : "";
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    // For two spaces, "a b" and a tab, first is 2 and the last non-blank is at 4, so 4 - 2 + 1 = 3
    // characters remain.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

LedgerLocation station_ledger_location(const std::string& given, const app::SettingsStore& store) {
    // Wide on Windows, so that a path outside the ANSI code page arrives whole.
    return choose_ledger_location(given, files::environment_value(kLedgerEnvironmentVariable),
                                  stored_value(store, kLedgerSetting), app::user_data_folder());
}

const char* ledger_source_text(LedgerSource source) {
    switch (source) {
        case LedgerSource::Given:
            return "given for this run";
        case LedgerSource::Environment:
            return "from K40_LEDGER";
        case LedgerSource::Stored:
            return "stored";
        case LedgerSource::Default:
            break;
    }
    return "default";
}

std::string ledger_line(const LedgerLocation& location) {
    return redact_location(location.location) + " (" + ledger_source_text(location.source) + ")";
}

std::string station_name(const app::SettingsStore& store) {
    // Trimmed on reading too, so a stored value of blanks only counts as unset.
    const std::string stored = trimmed(stored_value(store, kStationSetting));
    return stored.empty() ? host_station_name() : stored;
}

std::string store_station_setting(app::SettingsStore& store, const char* name,
                                  const std::string& value) {
    return store_station_setting(store, {{name, value}});
}

std::string store_station_setting(app::SettingsStore& store,
                                  const std::map<std::string, std::string>& values) {
    if (!store.isOpen()) {
        return "no settings store: set HOME, XDG_CONFIG_HOME or K40_CONFIG_DIR";
    }
    // Trims into a copy first, so that one writeValues call carries all the values.
    std::map<std::string, std::string> kept;
    for (const auto& [name, value] : values) {
        kept[name] = trimmed(value);
    }
    if (!store.writeValues(kept)) {
        return "cannot write the settings store " + store.filePath();
    }
    return "";
}

}  // namespace k40::ledger
