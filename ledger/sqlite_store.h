// The key ledger in one SQLite file: WAL journal, full sync, a reservation in one BEGIN IMMEDIATE
// transaction, so two programs on one computer and a power cut never hand out a KSN twice.
#pragma once

#include <memory>
#include <string>

#include "ledger_store.h"

namespace k40::ledger {

/// Opens the ledger file @p path as @p opening says (Create makes it and its folders when missing,
/// readable by their owner only) and, unless ReadOnly, brings its schema to kSchemaVersion. A
/// file on a network file system is refused. A lock held by another program is waited for up to
/// @p busy_timeout_ms. @return the store, or nullptr with @p status saying why.
std::unique_ptr<LedgerStore> open_sqlite_store(const std::string& path, LedgerOpening opening,
                                               int busy_timeout_ms, LedgerStatus& status);

}  // namespace k40::ledger
