// Where the key ledger is: a file path (SQLite) or a postgresql:// URI (a server that several
// stations share), and the order in which the choices are taken. Connection URIs may hold a
// password: every text for people shows them through redact_location.
#pragma once

#include <string>
#include <string_view>

namespace k40::ledger {

/// The file name of the ledger in the user's data folder.
inline constexpr const char* kDefaultLedgerFileName = "key-ledger.sqlite3";
/// The environment variable that names the ledger when no option does.
inline constexpr const char* kLedgerEnvironmentVariable = "K40_LEDGER";

/// Where a chosen location came from.
enum class LedgerSource { Given, Environment, Stored, Default };

struct LedgerLocation {
    std::string location;  ///< a file path or a postgresql:// URI
    LedgerSource source = LedgerSource::Default;
};

/// The ledger to use: @p given (an option such as --ledger), else @p environment (the value of
/// K40_LEDGER), else @p stored (the stored setting), else kDefaultLedgerFileName in
/// @p data_folder (the user's data folder, which the caller knows). An empty text, or one of
/// blanks only, is not a choice. Blanks around a choice are removed.
LedgerLocation choose_ledger_location(std::string_view given, std::string_view environment,
                                      std::string_view stored, const std::string& data_folder);

/// @return true when @p location is a PostgreSQL connection URI (postgresql:// or postgres://,
///         either case); anything else is a file path.
bool is_postgres_location(std::string_view location);

/// @p location as it may be shown: a URI's password (user:password@ and any password=
/// parameter) replaced by "***". A file path is returned unchanged.
std::string redact_location(std::string_view location);

/// @p text with every occurrence of the password of @p location (as written and as decoded)
/// replaced by "***": for reasons that a server or client library gives.
std::string redact_text(std::string text, std::string_view location);

/// The host name of this computer: the station name when none is set ("station" when the system
/// gives none).
std::string host_station_name();

}  // namespace k40::ledger
