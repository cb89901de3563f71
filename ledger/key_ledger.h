// The key ledger: every injection attempt on record, and no KSN handed out twice for one key.
//
// Before an injection frame is written, reserve() holds its KSN in one transaction and refuses a
// KSN whose initial KSN (transaction counter cleared) is already spent for the same key: the same
// BDK for a BDK entry, the same IPEK for an IPEK entry, told apart by their check values; and,
// whatever was entered, one initial key (IPEK) with one initial KSN goes into one printer only,
// so an IPEK typed as such and the same IPEK derived from a BDK meet one rule. Once the
// frame reached the line the KSN stays spent, whatever the printer answered (complete()); a
// reservation whose frame never left is released (complete() with NotSent) and may be used again.
//
// The ledger is a SQLite file by default, or a PostgreSQL database that several stations share
// (see ledger_location.h). No key material is ever stored or shown: records hold key check values.
//
// Thread safety: none; each thread opens its own KeyLedger. Several programs, and several
// stations on one server, may use one ledger at once.
#pragma once

#include <memory>
#include <string>

#include "ledger_store.h"
#include "ledger_types.h"

namespace k40::ledger {

/// How long a lock held by another program is waited for before kLedgerLocked.
inline constexpr int kDefaultLockWaitMs = 10000;

class KeyLedger;

struct OpenedLedger {
    LedgerStatus status;
    std::unique_ptr<KeyLedger> ledger;  ///< set when status is ok
};

/// Opens the ledger at @p location (a file path or a PostgreSQL connection) as @p opening says,
/// upgrading its tables unless ReadOnly. Only Create, and Existing for the default ledger file
/// (default_ledger_location in the user's data folder), make a ledger that is not there; any
/// other missing ledger is kLedgerMissing. Locks held by others are waited for up to
/// @p lock_wait_ms.
OpenedLedger open_ledger(const std::string& location,
                         LedgerOpening opening = LedgerOpening::Existing,
                         int lock_wait_ms = kDefaultLockWaitMs);

/// @return true when @p location names the default ledger file of this user.
bool is_default_ledger(const std::string& location);

class KeyLedger {
  public:
    KeyLedger(std::unique_ptr<LedgerStore> store, std::string shown_location);

    /// The location as it may be shown (no password).
    const std::string& location() const { return shown_; }

    /// Holds @p request's KSN before its frame is sent, in one transaction. Refused with
    /// kLedgerKsnSpent (priorUse and a message naming when, where and for which serial number)
    /// when its initial KSN is spent for the key or with the same IPEK; kLedgerBadInput for a
    /// malformed field.
    Reservation reserve(const ReservationRequest& request);

    /// Records what became of reservation @p id: Accepted (code 0), Refused, NoReply or LineLost
    /// with the injection's code; NotSent releases the KSN. kLedgerNotOpen when @p id is no open
    /// reservation (unknown, or already completed).
    LedgerStatus complete(int64_t id, InjectionResult result, int code = 0);

    /// The KSN after @p start_ksn (one that passes the DUKPT page's KSN check) in the page's own
    /// steps (the device part one on, the counter zero) that is not spent for the key of
    /// @p type and @p key_kcv (for an IPEK, also not where a BDK entry gave that IPEK).
    /// kLedgerExhausted when every device KSN of that range is spent.
    NextKsn next_unspent_ksn(KeyInputType type, const std::string& key_kcv,
                             const std::string& start_ksn);

    /// The records that @p filter lets through, by record number. A malformed filter is
    /// kLedgerBadInput.
    RecordList list(const ListFilter& filter = {});

    /// Writes the record of a printer that a station took through its job, in one transaction,
    /// with the next printer record number. kLedgerBadInput (naming the field) for a malformed
    /// request: a station or serial number that is empty or not one line, an operator name
    /// that operator_name_problem refuses, a time not "YYYY-MM-DDTHH:MM:SSZ", a firmware file
    /// name that is empty or holds a ';' or a control character, a digest not 64 hexadecimal
    /// digits, a malformed KSN or check value, a result other than passed, failed, stopped.
    PrinterRecordWrite record_printer(const PrinterRecordRequest& request);

    /// The printer records whose job ended on @p filter's UTC day and with its serial number
    /// (empty: any), by number. Other filters, and a malformed day, are kLedgerBadInput.
    PrinterList list_printers(const ListFilter& filter = {});

    /// Checks the whole ledger: no initial KSN spent twice for one key or with one IPEK, no gap
    /// in the record numbers nor in the printer record numbers, every initial KSN that of its
    /// KSN.
    LedgerCheck check();

  private:
    std::unique_ptr<LedgerStore> store_;
    std::string shown_;
};

/// The message of a refused reservation of @p wanted: its KSN and when (UTC), where (station,
/// port) and for which serial number @p prior spent it, and under which entered key when that
/// differs from @p wanted's (the same IPEK).
std::string spent_message(const LedgerRecord& wanted, const LedgerRecord& prior);

/// The report of @p check for people: one line of totals, then each problem and note.
std::string check_report(const LedgerCheck& check);

}  // namespace k40::ledger
