/*
 * Records a key injection in the ledger in two steps: reserve enters the attempt with its check
 * values, and complete adds how it ended. The id from reserve links the two and is cleared by
 * complete, so a reservation is completed at most once. The ledger is opened at first need and
 * then kept for later calls. Failures come back as false or a status, with their text held in
 * problem_.
 */
#include "injection_guard.h"

#include <utility>

#include "keys/key_check_values.h"
#include "ledger_ksn.h"

namespace k40::ledger {

EntryCheckValues entry_check_values(std::string_view part1, std::string_view part2,
                                    KeyInputType type, const std::string& ksn) {
    const keys::KeyCheckValues values = keys::key_check_values(part1, part2, type, ksn);
    // For the Ipek type the entered key's check value fills both fields; for other types the
    // second comes from the calculation.
    return {values.key, type == KeyInputType::Ipek ? values.key : values.ipek};
}

InjectionResult injection_result(keys::InjectionEnd end) {
    switch (end) {
        case keys::InjectionEnd::Accepted:
            return InjectionResult::Accepted;
        case keys::InjectionEnd::Refused:
            return InjectionResult::Refused;
        case keys::InjectionEnd::NoReply:
            return InjectionResult::NoReply;
        case keys::InjectionEnd::LineLost:
            return InjectionResult::LineLost;
        // NotSent leaves the switch and shares the final return with any value outside the
        // enumeration.
        case keys::InjectionEnd::NotSent:
            break;
    }
    return InjectionResult::NotSent;
}

LedgerInjectionGuard::LedgerInjectionGuard(InjectionSite site) : site_(std::move(site)) {}

LedgerInjectionGuard::~LedgerInjectionGuard() = default;

KeyLedger* LedgerInjectionGuard::ledger() {
    // A failed open leaves ledger_ empty, so the next call tries again.
    if (!ledger_) {
        OpenedLedger opened = open_ledger(site_.location);
        if (!opened.status.ok()) {
            problem_ = opened.status.message;
            problemCode_ = opened.status.code;
            return nullptr;
        }
        ledger_ = std::move(opened.ledger);
    }
    return ledger_.get();
}

bool LedgerInjectionGuard::reserve(const keys::InjectionAttempt& attempt) {
    // Everything from an earlier attempt is cleared first, so that a failure below cannot show an
    // old id or an old spent mark.
    problem_.clear();
    problemCode_ = kLedgerOk;
    spent_ = false;
    sent_ = false;
    reservation_ = 0;
    KeyLedger* const keyLedger = ledger();
    if (keyLedger == nullptr) {
        return false;
    }
    const std::string ksn(attempt.ksn);
    const EntryCheckValues values =
        entry_check_values(attempt.part1, attempt.part2, attempt.type, ksn);
    ReservationRequest request;
    request.station = site_.station;
    request.port = site_.port;
    request.serial = std::string(attempt.serial);
    request.ksn = ksn;
    request.inputType = attempt.type;
    request.keyKcv = values.key;
    request.ipekKcv = values.ipek;
    request.version = site_.version;
    request.operatorName = site_.operatorName;
    const Reservation reservation = keyLedger->reserve(request);
    if (!reservation.status.ok()) {
        problem_ = reservation.status.message;
        problemCode_ = reservation.status.code;
        // Sets a spent KSN apart from the other reasons for refusal.
        spent_ = reservation.status.code == kLedgerKsnSpent;
        return false;
    }
    reservation_ = reservation.id;
    return true;
}

bool LedgerInjectionGuard::complete(keys::InjectionEnd end, int32_t code) {
    problem_.clear();
    if (reservation_ == 0 || !ledger_) {
        problem_ = "No reservation of the key ledger is open.";
        return false;
    }
    // Noted before the ledger is asked, so it holds even when the ledger fails to record the end.
    sent_ = end != keys::InjectionEnd::NotSent;
    const LedgerStatus status = ledger_->complete(reservation_, injection_result(end), code);
    reservation_ = 0;
    problem_ = status.message;
    return status.ok();
}

NextKsn LedgerInjectionGuard::first_unspent_ksn(KeyInputType type, const std::string& key_kcv,
                                                const std::string& ksn) {
    NextKsn next;
    KeyLedger* const keyLedger = ledger();
    if (keyLedger == nullptr) {
        // ledger() has just set problem_ to the reason the open failed.
        next.status = {kLedgerUnavailable, problem_};
        return next;
    }
    ListFilter filter;
    filter.ksn = ksn;
    const RecordList uses = keyLedger->list(filter);
    if (!uses.status.ok()) {
        next.status = uses.status;
        return next;
    }
    const std::string kcv = upper_text(key_kcv);
    for (const LedgerRecord& record : uses.records) {
        // A record counts as the same key in two ways: the same type with the same check value,
        // or, for an entered IPEK, a record of any type whose IPEK check value matches. Attempts
        // that ended as NotSent do not use up the KSN.
        const bool same_key = (record.inputType == type && record.keyKcv == kcv) ||
                              (type == KeyInputType::Ipek && record.ipekKcv == kcv);
        if (same_key && record.result != InjectionResult::NotSent) {
            return keyLedger->next_unspent_ksn(type, key_kcv, ksn);
        }
    }
    // No use by this key was found, so the given KSN itself is still free and is returned in upper
    // case.
    next.ksn = upper_text(ksn);
    return next;
}

}  // namespace k40::ledger
