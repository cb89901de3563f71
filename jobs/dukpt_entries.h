// The checks of the DUKPT page's entries, shared by the page, k40ctl and the station, in the
// order the page makes them: the device serial number, the KSN, the OK box of a key part (typed
// twice, then masked), and the refusals of Inject and Test with the field that gets the focus.
// The page only reads its fields, shows the message and moves the focus.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "keys/key_check_values.h"
#include "keys/ksn_rules.h"

namespace k40::keys {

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

/// "You should input 32 byte in the field <field>, the legal ranges are 'A-F','0-9'and 'a-f'!"
std::string key_part_message(const std::string& field);

/// What a checked OK box leaves in the Key and Verify fields: 16 asterisks.
inline constexpr const char* kKeyMask = "****************";
inline constexpr const char* kKeyNotMeet = "Key not meet";
inline constexpr const char* kReadFailed = "Failed in reading data!";

/// The outcome of checking a part's OK box.
enum class OkBoxCheck {
    Mismatch,   ///< Key and Verify differ: kKeyNotMeet, the box is unchecked
    Accepted,   ///< 32 hexadecimal digits: kept hidden, both fields show kKeyMask
    Malformed,  ///< key_part_message with an empty field name, the box is unchecked
};

/// Checking the OK box of a part: @p key and @p verify compared exactly (case counts), then the
/// digits of @p key.
OkBoxCheck check_ok_box(std::string_view key, std::string_view verify);

/// Unchecking the OK box: true when the Key field shows the mask (begins with "*"), so that both
/// fields are emptied; a plain text stays.
bool uncheck_clears_fields(std::string_view key);

/// The field a refusal puts the focus in.
enum class EntryField { None, Serial, Ksn, Part1, Part2 };

struct EntryRefusal {
    EntryField field = EntryField::None;  ///< None: the entries are accepted
    std::string message;
};

/// Inject's checks in order: the serial number (serial_number_message: not empty, printable
/// characters only), the KSN (validate_ksn_text), then each part's effective key text (the hidden
/// text of a checked part, else its Key field).
EntryRefusal check_inject_entries(const std::string& serial, const std::string& ksn,
                                  std::string_view part1, std::string_view part2);

/// Test's checks: each part's effective key text.
EntryRefusal check_test_entries(std::string_view part1, std::string_view part2);

/// "Succeeded in enabling the key!", "Failed in disabling the key!" and the like.
std::string encryption_switch_message(bool on, bool succeeded);

}  // namespace k40::keys
