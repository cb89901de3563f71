// The PostgreSQL side of a build made without libpq (the Windows build): a PostgreSQL location
// is refused with the reason, never taken for a file name, and shown with everything after its
// scheme hidden, as nothing here can tell its secrets apart.
#include "ledger_location.h"
#include "postgres_store.h"

namespace k40::ledger {

std::unique_ptr<LedgerStore> open_postgres_store(const std::string&, LedgerOpening, int,
                                                 LedgerStatus& status) {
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

std::string redact_location(std::string_view location) {
    return is_postgres_location(location) ? fully_hidden_location(location) : std::string(location);
}

std::string redact_text(std::string text, std::string_view location) {
    if (!is_postgres_location(location) || location.empty()) {
        return text;
    }
    const std::string hidden = fully_hidden_location(location);
    for (size_t at = text.find(location); at != std::string::npos;
         at = text.find(location, at + hidden.size())) {
        text.replace(at, location.size(), hidden);
    }
    return text;
}

}  // namespace k40::ledger
