// Rules of the DUKPT page that hold without a window, shared by the window and k40ctl: the
// checks of the KSN and key part texts, the advance to the next device's KSN, and the injection
// log record.
#pragma once

#include <string>
#include <string_view>

namespace k40::keys {

inline constexpr const char* kKsnFormatMessage =
    "The format of string in the field KSN is not right!";
inline constexpr int kKeyPartDigits = 32;
inline constexpr const char* kSerialEmptyMessage = "Device serial number is empty!\n";
inline constexpr const char* kSerialCharactersMessage =
    "Device serial number may hold only printable characters and blanks (no line break, tab or "
    "other control character)!";

/// @return true when @p serial holds only printable characters and blanks, as UTF-8: no control
///         character (0x00-0x1F, 0x7F, U+0080-U+009F), no line or paragraph separator (U+2028,
///         U+2029) and no malformed UTF-8. Such a serial number goes into the injection log as
///         typed, where a line break would split a record or forge one. An empty text is true.
bool serial_number_printable(std::string_view serial);

/// The message to show before an injection with @p serial, or nullptr when it is acceptable:
/// kSerialEmptyMessage when it is empty, kSerialCharactersMessage when it is not printable.
const char* serial_number_message(std::string_view serial);

/// @return true when @p text is exactly 20 hexadecimal digits (either case) whose bytes 0 and 1
///         are FF and whose 21 counter bits (low five bits of byte 7, bytes 8 and 9) are zero.
bool validate_ksn_text(const std::string& text);

/// @return true when @p text is exactly 32 hexadecimal digits (either case).
bool is_hex_key_text(std::string_view text);

/// "You should input 32 byte in the field <field>, the legal ranges are 'A-F','0-9'and 'a-f'!"
std::string key_part_message(const std::string& field);

/// Adds @p amount to the hexadecimal number @p digits (upper-case result; a carry out of the
/// first digit is lost, so the number wraps within its length).
std::string hex_digit_add(const std::string& digits, int amount);

/// The next device's KSN: @p ksn (valid, see validate_ksn_text) in upper case with 2 added to
/// characters 11 to 15, which moves the device part above the 21-bit counter on by one.
std::string next_ksn_text(const std::string& ksn);

/// The log header of the DUKPT page: "Device Serial Number", twelve blanks, "KSN", line feed.
std::string injection_log_header();
/// The log record of one injection: the serial number, eight blanks, the KSN, line feed.
std::string injection_log_record(const std::string& serial, const std::string& ksn);

}  // namespace k40::keys
