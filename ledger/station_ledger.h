// The ledger and the station name that the window and k40ctl use: where the ledger is (an option
// for one run, K40_LEDGER, the stored setting, else the file in the user's data folder) and the
// station's name (the stored setting, else the host name), both kept in the settings store.
#pragma once

#include <map>
#include <string>

#include "ledger_location.h"
#include "settings_store.h"

namespace k40::ledger {

/// The settings store's text value of the chosen ledger (absent or empty: the default).
inline constexpr const char* kLedgerSetting = "LEDGER";
/// The settings store's text value of the station name (absent or empty: the host name).
inline constexpr const char* kStationSetting = "STATION";

/// The ledger to use: @p given (--ledger), else K40_LEDGER, else the stored LEDGER, else
/// kDefaultLedgerFileName in the user's data folder.
LedgerLocation station_ledger_location(const std::string& given, const app::SettingsStore& store);

/// Where @p source comes from, in a few words: "given for this run", "from K40_LEDGER",
/// "stored", "default".
const char* ledger_source_text(LedgerSource source);

/// "<location, password hidden> (<source>)": the line the DUKPT page and k40ctl settings show.
std::string ledger_line(const LedgerLocation& location);

/// The stored STATION when not empty, else host_station_name().
std::string station_name(const app::SettingsStore& store);

/// Keeps @p value (blanks around it removed; empty removes the choice) as @p name (kLedgerSetting
/// or kStationSetting) in @p store. @return "" when stored; else why not, in one line.
std::string store_station_setting(app::SettingsStore& store, const char* name,
                                  const std::string& value);

/// Keeps every value of @p values (name to value, as store_station_setting takes them) in
/// @p store in one write: all of them, or none when it fails. @return "" or why not.
std::string store_station_setting(app::SettingsStore& store,
                                  const std::map<std::string, std::string>& values);

}  // namespace k40::ledger
