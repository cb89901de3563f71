// The key ledger as the guard of each injection: the attempt is reserved under the key's check
// values before its frame is written and completed with what the printer did. The ledger is
// opened at the first need, on the thread that injects; one that cannot be opened or reached
// refuses the injection (there is no fallback to another ledger).
//
// Thread safety: one guard belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "key_ledger.h"
#include "keys/injection_guard.h"

namespace k40::ledger {

/// Who sends, as the records name it.
struct InjectionSite {
    std::string location;  ///< the ledger: a file path or a postgresql:// URI
    std::string station;
    std::string port;
    std::string version;
    std::string operatorName{};  ///< who sends: printable text, at most 64 characters ("" unknown)
};

/// The check values that name an entry's key: of the entered key (the BDK or the IPEK) and of
/// the IPEK sent for @p ksn. Worked out from the parts, which are not kept.
struct EntryCheckValues {
    std::string key;
    std::string ipek;
};
EntryCheckValues entry_check_values(std::string_view part1, std::string_view part2,
                                    KeyInputType type, const std::string& ksn);

class LedgerInjectionGuard : public keys::InjectionGuard {
  public:
    explicit LedgerInjectionGuard(InjectionSite site);
    ~LedgerInjectionGuard() override;

    bool reserve(const keys::InjectionAttempt& attempt) override;
    bool complete(keys::InjectionEnd end, int32_t code) override;
    const std::string& problem() const override { return problem_; }
    /// Whether the last reserve was refused because the KSN is spent for the key (rather than
    /// because the ledger could not be used).
    bool refusedAsSpent() const { return spent_; }
    /// The ledger's code for problem(): kLedgerUnavailable when it could not be reached.
    int problemCode() const { return problemCode_; }
    /// Whether the frame of the last attempt reserved reached the line (its KSN is spent,
    /// whatever the printer answered); false before it was completed.
    bool sent() const { return sent_; }

    /// The opened ledger, opening it now when needed; null when it cannot be opened (problem()
    /// says why).
    KeyLedger* ledger();

    /// @p ksn itself when it is not spent for the key of the entry (as next_unspent_ksn tells
    /// spent), else the next KSN in the DUKPT page's steps that is not.
    NextKsn first_unspent_ksn(KeyInputType type, const std::string& key_kcv,
                              const std::string& ksn);

  private:
    InjectionSite site_;
    std::unique_ptr<KeyLedger> ledger_;
    int64_t reservation_ = 0;
    bool sent_ = false;
    std::string problem_;
    bool spent_ = false;
    int problemCode_ = kLedgerOk;
};

/// The ledger's result for an injection's end.
InjectionResult injection_result(keys::InjectionEnd end);

}  // namespace k40::ledger
