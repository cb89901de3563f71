/*
 * Runs one key injection against the ledger and reports the result. inject settles on a KSN, hands
 * it with the guard to inject_and_log, and tries a later KSN while the guard refuses it as spent.
 * ended and refused then build the report, reading what the guard and the log hold from the
 * attempt just made, so they must run before another one.
 */
#include "guarded_injection.h"

#include <utility>

#include "keys/ksn_rules.h"

namespace k40::keys {
namespace {

constexpr int kKsnTries = 1000;  // KSNs taken by other stations skipped at most

}  // namespace

GuardedInjection::GuardedInjection(ledger::InjectionSite site, std::string log_folder)
    : guard_(std::move(site)), logFolder_(std::move(log_folder)) {}

// Leaves ksn empty and sent false in the report, even when several KSNs were tried.
InjectionReport GuardedInjection::refused(const ledger::LedgerStatus& status) const {
    InjectionReport report;
    report.outcome = InjectOutcome::GuardRefused;
    report.lines = ledger_refusal_lines(status.message, status.code);
    return report;
}

InjectionReport GuardedInjection::refusedByGuard() const {
    return refused({guard_.problemCode(), guard_.problem()});
}

void GuardedInjection::chooseNextKsn(const InjectionRequest& request, const std::string& key_kcv,
                                     InjectionReport& report) {
    const ledger::NextKsn next =
        guard_.ledger()->next_unspent_ksn(request.type, key_kcv, report.ksn);
    if (next.status.ok()) {
        report.nextKsn = next.ksn;
        return;
    }
    report.nextKsnProblem = next.status.message;
    // This step does not consult the ledger, so the KSN may already be spent; the reservation in
    // the next injection decides.
    report.nextKsn = next_ksn_text(report.ksn);
}

InjectionReport GuardedInjection::ended(const InjectionRequest& request, const std::string& key_kcv,
                                        const std::string& ksn, InjectOutcome outcome) {
    InjectionReport report;
    report.outcome = outcome;
    report.ksn = ksn;
    report.sent = guard_.sent();
    // The outcome here is not a guard refusal, so a problem left in the guard goes beside the
    // outcome and does not change it.
    if (!guard_.problem().empty()) {
        report.ledgerNote = {kLedgerNotCompleted, guard_.problem()};
    }
    if (outcome != InjectOutcome::Injected) {
        report.lines = inject_failure_lines(outcome, log_.problem);
        return report;
    }
    report.lines = {kInjected};
    chooseNextKsn(request, key_kcv, report);
    return report;
}

InjectionReport GuardedInjection::inject(const InjectionRequest& request) {
    // Must come first: the look-ups below and in chooseNextKsn use the ledger pointer unchecked.
    if (guard_.ledger() == nullptr) {
        return refusedByGuard();
    }
    const std::string key_kcv =
        ledger::entry_check_values(request.part1, request.part2, request.type, request.ksn).key;
    log_.folder = logFolder_;
    std::string ksn = request.ksn;
    const bool first_unspent = request.rule == KsnRule::FirstUnspent;
    if (first_unspent) {
        const ledger::NextKsn first = guard_.first_unspent_ksn(request.type, key_kcv, ksn);
        if (!first.status.ok()) {
            return refused(first.status);
        }
        ksn = first.ksn;
    }
    // A given KSN gets a single attempt, because replacing it would break the caller's choice.
    for (int t = 0; t < (first_unspent ? kKsnTries : 1); ++t) {
        const InjectOutcome outcome = inject_and_log(
            *task_, log_, request.serial, ksn, request.part1, request.part2, request.type, &guard_);
        if (outcome != InjectOutcome::GuardRefused) {
            return ended(request, key_kcv, ksn, outcome);
        }
        if (!first_unspent || !guard_.refusedAsSpent()) {
            return refusedByGuard();
        }
        // Spent since it was looked up (another station reserved it), or spent for the same
        // initial key entered another way: the next one the ledger has not spent.
        const ledger::NextKsn next = guard_.ledger()->next_unspent_ksn(request.type, key_kcv, ksn);
        if (!next.status.ok()) {
            return refused(next.status);
        }
        // Searching on from the KSN just refused moves each round forward.
        ksn = next.ksn;
    }
    // Names the KSN the search started from, not the last one tried.
    return refused({ledger::kLedgerExhausted, "no unspent KSN found after " + request.ksn});
}

}  // namespace k40::keys
