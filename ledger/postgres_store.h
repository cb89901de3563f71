// The key ledger on a PostgreSQL server that several stations share. A reservation is one
// transaction under a table lock, and a unique index on (input type, key check value, initial
// KSN) makes a second use of a KSN impossible whatever the stations do. A station that cannot
// reach the server gets the reason; it never falls back to anything else.
#pragma once

#include <memory>
#include <string>

#include "ledger_store.h"

namespace k40::ledger {

/// Connects to the server of @p uri (a postgresql:// URI or a libpq keyword string), waiting up
/// to @p timeout_ms for a lock that another station holds, and, unless @p opening is ReadOnly
/// (read-only transactions then), brings the schema to kSchemaVersion; only Create makes the
/// tables in a database that has none. @return the store, or nullptr with @p status saying why
/// (the password never appears).
std::unique_ptr<LedgerStore> open_postgres_store(const std::string& uri, LedgerOpening opening,
                                                 int timeout_ms, LedgerStatus& status);

}  // namespace k40::ledger
