// Where the key ledger is: a file path (SQLite) or a PostgreSQL connection (a postgresql:// URI
// or a libpq keyword string such as "host=db dbname=k40ledger", a server that several stations
// share), and the order in which the choices are taken. Connections may hold a password: every
// text for people shows a location through redact_location.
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
    std::string location;  ///< a file path or a PostgreSQL connection
    LedgerSource source = LedgerSource::Default;
};

/// The ledger to use: @p given (an option such as --ledger), else @p environment (the value of
/// K40_LEDGER), else @p stored (the stored setting), else kDefaultLedgerFileName in
/// @p data_folder (the user's data folder, which the caller knows). An empty text, or one of
/// blanks only, is not a choice. Blanks around a choice are removed.
LedgerLocation choose_ledger_location(std::string_view given, std::string_view environment,
                                      std::string_view stored, const std::string& data_folder);

/// The default ledger file in @p data_folder (the user's data folder): the one ledger that is
/// made without asking.
std::string default_ledger_location(const std::string& data_folder);

/// @return true when @p text begins with @p prefix (written in lower case), in any case.
bool starts_with_nocase(std::string_view text, std::string_view prefix);

/// @return true when @p location is a PostgreSQL connection: a URI (postgresql:// or
///         postgres://, either case) or a libpq keyword string (it begins with a keyword and
///         "=", as "host=db password=..."); anything else is a file path. A keyword string is
///         never taken for a file name, even where libpq refuses it.
bool is_postgres_location(std::string_view location);

/// @p location as it may be shown, for every text for people (lines, dialogs, messages): the
/// secrets of a PostgreSQL connection (password, sslpassword) replaced by "***", found by
/// libpq's own parser (PQconninfoParse) in URI and keyword form. A connection that libpq cannot
/// parse, or any connection in a build without libpq, shows only its scheme and "***". A file
/// path is returned unchanged. Any thread may call it.
std::string redact_location(std::string_view location);

/// @p text with every occurrence of a secret of @p location (as written and as libpq decodes
/// it) replaced by "***": for reasons that a server or client library gives.
std::string redact_text(std::string text, std::string_view location);

/// @p location as libpq is to read it: a URI's scheme in lower case (libpq knows only that),
/// anything else unchanged.
std::string libpq_connection_text(std::string_view location);

/// A PostgreSQL location with everything after its scheme hidden ("postgresql://***"; "***"
/// for a keyword string): what redact_location shows when it cannot tell the secrets apart.
std::string fully_hidden_location(std::string_view location);

/// The host name of this computer: the station name when none is set ("station" when the system
/// gives none).
std::string host_station_name();

}  // namespace k40::ledger
