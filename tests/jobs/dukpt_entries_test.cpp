// The DUKPT page's rules below the window: KSN and key part texts, the next KSN, the OK box and
// the order of Inject's and Test's refusals.
#include <gtest/gtest.h>

#include <string>

#include "dukpt_entries.h"
#include "key_injection.h"

namespace k40::keys {
namespace {

// A valid text has 20 hex digits in either case and starts with FFFF. Its low 21 bits, the DUKPT
// transaction counter, must be zero: the last five digits are 0 and the digit before them is even.
// So ...10E00000 and ...1CC00000 pass, while ...10F00000 fails on the lowest bit of F. The rows
// with 19 and 21 digits hold the length from both sides.
TEST(DukptPageRules, KsnValidation) {
    const std::pair<const char*, bool> cases[] = {
        {"FFFF9876543210E00000", true},  {"ffff9876543210e00000", true},
        {"FFFF98765432100A0000", false}, {"FFFF9876543210E00001", false},
        {"FFFF9876543210F00000", false}, {"FFFE9876543210E00000", false},
        {"FFFF9876543210E0000", false},  {"FFFF9876543210E000000", false},
        {"FFFF9876543210EG0000", false}, {"", false},
        {"FFFF987654321CC00000", true},
    };
    for (const auto& [text, ok] : cases) {
        EXPECT_EQ(validate_ksn_text(text), ok) << text;
    }
}

// A serial number goes into the injection log as typed: nothing that splits or forges a record.
TEST(DukptPageRules, SerialNumberMustBePrintable) {
    // The serials are std::string because one contains a zero byte, which would end a plain C
    // string early. The split literal keeps the letter e out of the hex escape before it. A null
    // message means the serial is accepted.
    const std::pair<std::string, const char*> cases[] = {
        {"K40-0001", nullptr},
        {"K40 0001 A", nullptr},  // blanks stay allowed
        {"Gr\xC3\xBC\xC3\x9F"
         "e-\xE2\x82\xAC",
         nullptr},  // non-ASCII letters and signs
        {"", kSerialEmptyMessage},
        {"A\nB", kSerialCharactersMessage},
        {"A\rB", kSerialCharactersMessage},
        {"A\tB", kSerialCharactersMessage},
        {std::string("A\0B", 3), kSerialCharactersMessage},
        {"A\x7F", kSerialCharactersMessage},
        {"A\xC2\x85", kSerialCharactersMessage},      // NEL, a C1 line break
        {"A\xE2\x80\xA8", kSerialCharactersMessage},  // line separator
        {"A\xFF", kSerialCharactersMessage},          // not UTF-8
        {"A\xC3", kSerialCharactersMessage},          // a cut sequence
        {"A\xC0\x8A", kSerialCharactersMessage},      // an overlong line feed
    };
    // A std::string cannot be built from a null pointer, so null becomes the empty text and both
    // sides compare by content.
    const auto text = [](const char* message) { return std::string(message ? message : ""); };
    for (const auto& [serial, message] : cases) {
        EXPECT_EQ(text(serial_number_message(serial)), text(message)) << serial;
        // The predicate judges characters only: an empty serial counts as printable although the
        // message function refuses it.
        EXPECT_EQ(serial_number_printable(serial), text(message) != kSerialCharactersMessage)
            << serial;
    }
}

TEST(DukptPageRules, NextKsnAdvancesTheDevicePart) {
    // The step is 0x200000, one above the 21 counter bits: ...10E00000 becomes ...11000000. The
    // carry stays within the last ten digits, so FFFFE00000 wraps to 0000000000 and the 987654
    // before it is unchanged. The result is in upper case whatever the input was.
    const std::pair<const char*, const char*> cases[] = {
        {"FFFF9876543210E00000", "FFFF9876543211000000"},
        {"ffff9876543210e00000", "FFFF9876543211000000"},
        {"FFFF987654FFFFE00000",
         "FFFF98765400000"
         "00000"},
        {"FFFF9876543210000000", "FFFF9876543210200000"},
    };
    for (const auto& [ksn, next] : cases) {
        EXPECT_EQ(next_ksn_text(ksn), next) << ksn;
        // The result must pass the entry check itself, since it can serve as the next device's
        // KSN.
        EXPECT_TRUE(validate_ksn_text(next_ksn_text(ksn)));
    }
}

TEST(DukptPageRules, KeyPartsAndTexts) {
    EXPECT_TRUE(is_hex_key_text("0123456789abcdefFEDCBA9876543210"));
    EXPECT_FALSE(is_hex_key_text("0123456789abcdefFEDCBA987654321"));
    EXPECT_FALSE(is_hex_key_text("0123456789abcdefFEDCBA987654321G"));
    EXPECT_EQ(key_part_message("Part1"),
              "You should input 32 byte in the field Part1, the legal ranges are 'A-F','0-9'and "
              "'a-f'!");
    EXPECT_EQ(key_part_message(""),
              "You should input 32 byte in the field , the legal ranges are 'A-F','0-9'and 'a-f'!");
    EXPECT_EQ(injection_log_header(), "Device Serial Number            KSN\n");
    // The record keeps the KSN in the case it was given, unlike next_ksn_text, which returns
    // capitals.
    EXPECT_EQ(injection_log_record("SN1", "ffff9876543210e00000"),
              "SN1        ffff9876543210e00000\n");
}

constexpr const char* kTestBdk = "0123456789ABCDEFFEDCBA9876543210";  // ANSI X9.24-1
constexpr const char* kZeros = "00000000000000000000000000000000";
constexpr const char* kKsn = "FFFF9876543210E00000";

// The two texts are compared first and exactly, so the same digits in lower case are a Mismatch.
// Only equal texts reach the digit check, where 31 digits or two empty fields are Malformed.
TEST(DukptPageChecks, OkBoxComparesThenChecksTheDigits) {
    struct Case {
        const char* key;
        const char* verify;
        OkBoxCheck check;
    };
    const Case cases[] = {
        {kTestBdk, kTestBdk, OkBoxCheck::Accepted},
        {kTestBdk, "0123456789abcdeffedcba9876543210", OkBoxCheck::Mismatch},
        {"0123456789ABCDEFFEDCBA987654321", "0123456789ABCDEFFEDCBA987654321",
         OkBoxCheck::Malformed},
        {"", "", OkBoxCheck::Malformed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_ok_box(c.key, c.verify), c.check) << c.key << " / " << c.verify;
    }
    // Clearing depends on the field holding the mask text; a typed key or an empty field is left
    // alone.
    EXPECT_TRUE(uncheck_clears_fields(kKeyMask));
    EXPECT_FALSE(uncheck_clears_fields(kTestBdk));
    EXPECT_FALSE(uncheck_clears_fields(""));
}

// Fields are checked in the order serial, KSN, Part1, Part2, and the first bad one is reported
// alone: the first row is wrong in all four and names only the serial. The mask is not accepted as
// a key part, so a field still showing it is refused like a mistyped one.
TEST(DukptPageChecks, RefusalsComeInTheirOrderWithTheirField) {
    const std::string part1 =
        "You should input 32 byte in the field Part1, the legal ranges are "
        "'A-F','0-9'and 'a-f'!";
    struct Case {
        const char* serial;
        const char* ksn;
        const char* part1;
        const char* part2;
        EntryField field;
        std::string message;
    };
    const Case cases[] = {
        {"", "bad", "", "", EntryField::Serial, "Device serial number is empty!\n"},
        {"SN\n2", kKsn, kTestBdk, kZeros, EntryField::Serial, kSerialCharactersMessage},
        {"SN 1", "FFFF9876543210E00001", "", "", EntryField::Ksn, kKsnFormatMessage},
        {"SN 1", kKsn, kKeyMask, kZeros, EntryField::Part1, part1},
        {"SN 1", "ffff9876543210e00000", kTestBdk, "0000", EntryField::Part2,
         key_part_message("Part2")},
        {"SN 1", kKsn, kTestBdk, kZeros, EntryField::None, ""},
    };
    for (const Case& c : cases) {
        const EntryRefusal refusal = check_inject_entries(c.serial, c.ksn, c.part1, c.part2);
        EXPECT_EQ(refusal.field, c.field) << c.serial << c.ksn << c.part1;
        EXPECT_EQ(refusal.message, c.message);
    }
    // Test reads neither the serial number nor the KSN.
    EXPECT_EQ(check_test_entries(kTestBdk, kZeros).field, EntryField::None);
    EXPECT_EQ(check_test_entries(kTestBdk, "").field, EntryField::Part2);
    EXPECT_EQ(encryption_switch_message(true, true), "Succeeded in enabling the key!");
    EXPECT_EQ(encryption_switch_message(false, false), "Failed in disabling the key!");
}

}  // namespace
}  // namespace k40::keys
