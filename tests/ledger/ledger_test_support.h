// What the key ledger's tests share: a ledger on either database (a SQLite file in a temporary
// folder, or a PostgreSQL server of the test's own), requests, and the helper station program.
#pragma once

#include "text_lines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "key_ledger.h"
#include "postgres_required.h"
#include "temp_folder.h"

namespace k40::test {

enum class Backend { Sqlite, Postgres };

std::string backend_name(const ::testing::TestParamInfo<Backend>& info);

/// A reservation request for the BDK with check value @p kcv.
ledger::ReservationRequest request_for(const std::string& ksn, const std::string& serial = "SN-1",
                                       const std::string& station = "bench-1",
                                       const std::string& kcv = "08D7B4");

/// A ledger location on the test's database, empty and ready.
class LedgerOnBackend : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override;
    /// Opens the ledger (the test fails when it does not open).
    std::unique_ptr<ledger::KeyLedger> open();

    TempFolder folder_;
    std::unique_ptr<PostgresServer> server_;
    std::string location_;
};

}  // namespace k40::test
