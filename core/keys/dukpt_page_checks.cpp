/*
 * Checks typed key entries without keeping state, reporting the first refused field with its
 * message.
 */
#include "keys/dukpt_page_checks.h"

#include "keys/dukpt_page_rules.h"

namespace k40::keys {

// Equality is tested first, so differing entries give Mismatch even when both are malformed.
OkBoxCheck check_ok_box(std::string_view key, std::string_view verify) {
    if (key != verify) {
        return OkBoxCheck::Mismatch;
    }
    return is_hex_key_text(key) ? OkBoxCheck::Accepted : OkBoxCheck::Malformed;
}

bool uncheck_clears_fields(std::string_view key) {
    // The empty test must come first: front() on an empty view is undefined.
    return !key.empty() && key.front() == '*';
}

EntryRefusal check_test_entries(std::string_view part1, std::string_view part2) {
    if (!is_hex_key_text(part1)) {
        return {EntryField::Part1, key_part_message("Part1")};
    }
    if (!is_hex_key_text(part2)) {
        return {EntryField::Part2, key_part_message("Part2")};
    }
    return {};
}

EntryRefusal check_inject_entries(const std::string& serial, const std::string& ksn,
                                  std::string_view part1, std::string_view part2) {
    // A null message means the serial number passed.
    if (const char* message = serial_number_message(serial)) {
        return {EntryField::Serial, message};
    }
    if (!validate_ksn_text(ksn)) {
        return {EntryField::Ksn, kKsnFormatMessage};
    }
    return check_test_entries(part1, part2);
}

std::string encryption_switch_message(bool on, bool succeeded) {
    // The std::string wrap makes + concatenate; on=false with succeeded=true gives "Succeeded in
    // disabling the key!".
    return std::string(succeeded ? "Succeeded" : "Failed") + " in " +
           (on ? "enabling" : "disabling") + " the key!";
}

}  // namespace k40::keys
