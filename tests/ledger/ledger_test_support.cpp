/*
 * Gives each ledger test its database. SetUp turns the test's Backend into a location, and open()
 * opens that location anew at each call, so a test can drop a ledger and read it back as another
 * program would.
 */
#include "ledger_test_support.h"

#include <cstdlib>
#include <sstream>

namespace k40::test {

std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

ledger::ReservationRequest request_for(const std::string& ksn, const std::string& serial,
                                       const std::string& station, const std::string& kcv) {
    return {station, "/dev/ttyUSB0", serial,  ksn, ledger::KeyInputType::Bdk,
            kcv,     "1A2B3C",       "1.1.28"};
}

void LedgerOnBackend::SetUp() {
    if (GetParam() == Backend::Sqlite) {
        location_ = folder_.file("ledger.sqlite3");
        return;
    }
    require_server(server_);
    if (server_->running()) {
        location_ = server_->uri();
    }
}

// A failed opening is recorded as a test failure but does not end the test, so callers check the
// pointer.
std::unique_ptr<ledger::KeyLedger> LedgerOnBackend::open() {
    ledger::OpenedLedger opened = ledger::open_ledger(location_, ledger::LedgerOpening::Create);
    EXPECT_TRUE(opened.status.ok()) << opened.status.message;
    return std::move(opened.ledger);
}

}  // namespace k40::test
