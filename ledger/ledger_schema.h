// The ledger's tables and their versions: the version this program writes, and the steps that
// bring a ledger of any older version (0: no tables yet) up to it. The SQL is the same in SQLite
// and PostgreSQL.
//
// Thread safety: all functions are pure; any thread may call them.
#pragma once

#include <cstdint>
#include <string>

namespace k40::ledger {

/// The schema version this program writes. 1: the injections; 2: one initial key with one KSN
/// in one printer; 3: the injections' operator and the printers table.
inline constexpr int kSchemaVersion = 3;

/// Before the step from version 1: the query whose one value is the highest record number that
/// shares its IPEK check value and initial KSN with another record that spent it (0 when none).
/// Such pairs were allowed before that version; they stay on record and `ledger check` names
/// them, and the step's unique index covers only the records after them.
const char* shared_initial_key_sql();

/// The SQL (several statements) that brings a ledger of schema version @p version to version
/// @p version + 1; "" when @p version is not below kSchemaVersion. A new ledger runs them all,
/// from version 0. @p shared_up_to is shared_initial_key_sql()'s answer for the step from
/// version 1.
std::string schema_step(int version, int64_t shared_up_to = 0);

/// The version that the ledger_schema table's text @p text holds: its leading decimal digits
/// (0 when it has none; at most the largest int).
int schema_version_from_text(const std::string& text);

}  // namespace k40::ledger
