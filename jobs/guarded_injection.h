// The key injection as every front end runs it (the DUKPT page, k40ctl dukpt inject, the
// station's workers): the ledger is opened first, the KSN chosen by its rule, the KSN reserved in
// the ledger, the day log's record made, the key sent, the ledger told how it ended, and the next
// printer's KSN worked out. The front ends only show what the report says.
//
// A ledger that cannot be opened refuses before anything is written or sent. With the rule
// FirstUnspent a KSN that the ledger refuses as spent (another station reserved it between the
// look-up and the reservation, or the same initial key went out with it under another entry) is
// skipped, and the next unspent one is taken; any other refusal ends the injection.
//
// Thread safety: one GuardedInjection belongs to one thread; inject uses the shared link state
// like every exchange (never beside another exchange). It blocks on the ledger (a server may
// answer slowly) and up to 5 s for the printer's answer: never call it on a window's thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "crypto/secure_memory.h"
#include "injection_guard.h"
#include "key_injection.h"
#include "keys/dukpt_task.h"

namespace k40::keys {

/// Which KSN an injection takes.
enum class KsnRule {
    Given,         ///< exactly the KSN given: the ledger refuses it when it is spent for the key
    FirstUnspent,  ///< the first KSN at or after the one given that is not spent for the key
};

/// One printer's injection. The entries must have passed check_inject_entries.
struct InjectionRequest {
    std::string serial;
    std::string ksn;
    KsnRule rule = KsnRule::Given;
    std::string_view part1;  ///< 32 hexadecimal digits; not kept past inject
    std::string_view part2;
    KeyInputType type = KeyInputType::Ipek;
};

/// What became of an injection, to be shown as it is.
struct InjectionReport {
    InjectOutcome outcome = InjectOutcome::InjectFailed;
    /// The KSN the injection took; "" when the ledger refused before one was chosen.
    std::string ksn;
    /// Whether the key frame with ksn reached the line: the ledger holds ksn spent, whatever the
    /// printer answered, so a front end shows it beside the outcome.
    bool sent = false;
    /// After Injected: the next printer's KSN, the first after ksn that the ledger has not spent
    /// for the key (its DUKPT page step when the ledger could not say).
    std::string nextKsn;
    /// Why the ledger could not name nextKsn; "" when it did.
    std::string nextKsnProblem;
    /// What to say, a line each: the outcome's message first (kInjected; ledger_refusal_lines
    /// for GuardRefused; inject_failure_lines otherwise).
    std::vector<std::string> lines;
    /// kLedgerNotCompleted and why, when the ledger could not record how the injection ended;
    /// else empty. Said below the outcome's message.
    std::vector<std::string> ledgerNote;
};

class GuardedInjection {
  public:
    /// @p site names the ledger and who sends; the day's log goes into @p log_folder.
    GuardedInjection(ledger::InjectionSite site, std::string log_folder);

    /// Injects one printer (see the file's comment). Opens the ledger at the first call and keeps
    /// it open for the next ones.
    InjectionReport inject(const InjectionRequest& request);

  private:
    InjectionReport refused(const ledger::LedgerStatus& status) const;
    InjectionReport refusedByGuard() const;  ///< refused for the guard's own problem
    /// The KSN after report.ksn for the next printer, into @p report.
    void chooseNextKsn(const InjectionRequest& request, const std::string& key_kcv,
                       InjectionReport& report);
    InjectionReport ended(const InjectionRequest& request, const std::string& key_kcv,
                          const std::string& ksn, InjectOutcome outcome);

    ledger::LedgerInjectionGuard guard_;
    std::string logFolder_;
    InjectionLog log_;
    crypto::Secure<DukptTask> task_;
};

}  // namespace k40::keys
