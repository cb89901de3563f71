// The PostgreSQL store of a build made without libpq (the Windows build): a postgresql://
// location is refused with the reason, never taken for a file name.
#include "postgres_store.h"

namespace k40::ledger {

std::unique_ptr<LedgerStore> open_postgres_store(const std::string&, int, LedgerStatus& status) {
#ifdef _WIN32
    status = {kLedgerUnavailable,
              "PostgreSQL ledgers are not available in the Windows build: use a ledger file."};
#else
    status = {kLedgerUnavailable,
              "PostgreSQL ledgers are not available in this build (made without libpq): use a "
              "ledger file."};
#endif
    return nullptr;
}

}  // namespace k40::ledger
