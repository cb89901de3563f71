// What the ledger takes from its callers, checked before anything is written: each refusal is a
// kLedgerBadInput status whose message names the field.
//
// Thread safety: all functions are pure; any thread may call them.
#pragma once

#include <string>
#include <string_view>

#include "ledger_types.h"

namespace k40::ledger {

/// "" when @p name may be an operator's name: printable text (no control character) of at most
/// kMaxOperatorLength characters, or empty (unknown); else why not, naming the field.
std::string operator_name_problem(std::string_view name);

/// @return true when @p text is a UTC time "YYYY-MM-DDTHH:MM:SSZ".
bool is_utc_time_text(std::string_view text);

/// @return true when @p day is "YYYY-MM-DD".
bool is_day_text(std::string_view day);

/// A reservation request's refusal, or ok.
LedgerStatus check_reservation_request(const ReservationRequest& request);

/// A printer record request's refusal, or ok.
LedgerStatus check_printer_request(const PrinterRecordRequest& request);

/// @p request as the ledger keeps it (KSN and check value in upper case, digests in lower case);
/// its number and time are not set.
PrinterRecord printer_record_of(const PrinterRecordRequest& request);

}  // namespace k40::ledger
