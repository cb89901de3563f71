// The ledger's tables and their versions: the version this program writes, and the steps that
// bring a ledger of any older version (0: no tables yet) up to it. The SQL is the same in SQLite
// and PostgreSQL.
//
// Thread safety: all functions are pure; any thread may call them.
#pragma once

#include <string>

namespace k40::ledger {

/// The schema version this program writes.
inline constexpr int kSchemaVersion = 1;

/// The SQL (several statements) that brings a ledger of schema version @p version to version
/// @p version + 1; "" when @p version is not below kSchemaVersion. A new ledger runs them all,
/// from version 0.
std::string schema_step(int version);

/// The version that the ledger_schema table's text @p text holds: its leading decimal digits
/// (0 when it has none; at most the largest int).
int schema_version_from_text(const std::string& text);

}  // namespace k40::ledger
