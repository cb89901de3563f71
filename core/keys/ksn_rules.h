// The rules of a KSN as the DUKPT page types it: the check of its text and the step to the next
// device's KSN, shared by the page, k40ctl, the station and the key ledger.
//
// Thread safety: pure functions.
#pragma once

#include <string>

namespace k40::keys {

inline constexpr const char* kKsnFormatMessage =
    "The format of string in the field KSN is not right!";

/// @return true when @p text is exactly 20 hexadecimal digits (either case) whose bytes 0 and 1
///         are FF and whose 21 counter bits (low five bits of byte 7, bytes 8 and 9) are zero.
bool validate_ksn_text(const std::string& text);

/// Adds @p amount to the hexadecimal number @p digits (upper-case result; a carry out of the
/// first digit is lost, so the number wraps within its length).
std::string hex_digit_add(const std::string& digits, int amount);

/// The next device's KSN: @p ksn (valid, see validate_ksn_text) in upper case with 2 added to
/// characters 11 to 15, which moves the device part above the 21-bit counter on by one.
std::string next_ksn_text(const std::string& ksn);

}  // namespace k40::keys
