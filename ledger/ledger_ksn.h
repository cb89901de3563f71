// KSN and check value texts as the ledger keeps them: upper case, and a device's initial KSN (the
// KSN with its 21-bit transaction counter cleared), which is what makes two KSNs one device key.
#pragma once

#include <string>
#include <string_view>

namespace k40::ledger {

/// @return true when @p text is exactly 20 hexadecimal digits (either case).
bool is_ksn_text(std::string_view text);

/// @return true when @p text is 1 to 32 hexadecimal digits (either case).
bool is_check_value_text(std::string_view text);

/// @p ksn (is_ksn_text) in upper case with its 21 transaction counter bits cleared.
std::string initial_ksn_text(std::string_view ksn);

/// @p text with its ASCII letters in upper case.
std::string upper_text(std::string_view text);

/// The time now in UTC, "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_now_text();

}  // namespace k40::ledger
