// The checks of the DUKPT page's entries, in the order the page makes them: the OK box of a key
// part (typed twice, then masked), and the refusals of Inject and Test with the field that gets
// the focus. The page only reads its fields, shows the message and moves the focus.
#pragma once

#include <string>
#include <string_view>

namespace k40::keys {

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
