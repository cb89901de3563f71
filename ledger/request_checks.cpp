/*
 * Checks what a caller wants to record before it reaches a table, and puts an accepted printer
 * request into the form that is stored. The two request checks stop at the first problem and
 * return it as kLedgerBadInput with a sentence that names the field; an ok status means that no
 * check objected. printer_record_of checks nothing itself, so check_printer_request has to come
 * first. Some rules here mirror the table's format in record_columns.cpp and must change together
 * with it.
 */
#include "request_checks.h"

#include <cctype>
#include <string>
#include <utility>

#include "ledger_ksn.h"

namespace k40::ledger {

namespace {

bool is_digit(char c) {
    // The cast matters: isdigit is undefined for a negative char, which a byte from 0x80 up is
    // where char is signed.
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool has_control_character(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Tabs and line ends fall below 0x20. Bytes from 0x80 up pass, so UTF-8 names are
        // accepted; as signed chars they would be negative and count as control characters.
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

/// Characters of UTF-8 @p text: its bytes but the continuation bytes.
size_t character_count(std::string_view text) {
    size_t count = 0;
    for (const char c : text) {
        // Continuation bytes have the form 10xxxxxx. "é" is C3 A9: C3 masks to C0 and counts, A9
        // masks to 80 and does not, so the result is 1.
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

LedgerStatus bad_input(const std::string& text) {
    return {kLedgerBadInput, text};
}

/// @p text is one line of text (@p field names it, "The serial number").
LedgerStatus check_line(const char* field, std::string_view text) {
    // Empty text passes; a field that must be filled needs its own test.
    if (has_control_character(text)) {
        return bad_input(std::string(field) +
                         " holds a control character: it must be one line of printable text.");
    }
    return {};
}

bool is_sha256_text(std::string_view text) {
    if (text.size() != 64) {
        return false;
    }
    for (const char c : text) {
        // Both cases are accepted here; printer_record_of lowers them afterwards.
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return true;
}

LedgerStatus check_firmware(const FirmwareFile& file) {
    if (file.name.empty()) {
        return bad_input("A firmware file name is empty.");
    }
    // Tested before the messages below quote the name, so that they stay on one line.
    if (has_control_character(file.name)) {
        return bad_input("A firmware file name holds a control character.");
    }
    // The firmware column parts its items with ';'. A name "a;b" would read back as two files, "a"
    // without a digest and "b" with it. Blanks are allowed, as the digest follows the last one.
    if (file.name.find(';') != std::string::npos) {
        return bad_input("The firmware file name \"" + file.name + "\" holds a ';'.");
    }
    if (!is_sha256_text(file.sha256)) {
        return bad_input("The SHA-256 of the firmware file " + file.name +
                         " is not 64 hexadecimal digits.");
    }
    return {};
}

std::string lower_text(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

// Returns "" when there is no problem, which includes an empty name. The limit counts characters,
// not bytes, and a name of exactly kMaxOperatorLength passes.
std::string operator_name_problem(std::string_view name) {
    if (has_control_character(name)) {
        return "The operator name holds a control character: it must be one line of printable "
               "text.";
    }
    if (character_count(name) > kMaxOperatorLength) {
        return "The operator name is longer than " + std::to_string(kMaxOperatorLength) +
               " characters.";
    }
    return "";
}

bool is_utc_time_text(std::string_view text) {
    // The length is tested first, so the indexes up to 19 exist. Exactly 20 characters leave no
    // room for fractions of a second or an offset. Only the form is tested, not the range of the
    // numbers.
    return text.size() == 20 && is_day_text(text.substr(0, 10)) && text[10] == 'T' &&
           is_digit(text[11]) && is_digit(text[12]) && text[13] == ':' && is_digit(text[14]) &&
           is_digit(text[15]) && text[16] == ':' && is_digit(text[17]) && is_digit(text[18]) &&
           text[19] == 'Z';
}

bool is_day_text(std::string_view day) {
    if (day.size() != 10 || day[4] != '-' || day[7] != '-') {
        return false;
    }
    // Positions 4 and 7 are the hyphens tested above.
    for (const size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!is_digit(day[i])) {
            return false;
        }
    }
    return true;
}

LedgerStatus check_reservation_request(const ReservationRequest& request) {
    if (request.station.empty()) {
        return bad_input("The station name is empty.");
    }
    if (!is_ksn_text(request.ksn)) {
        return bad_input("The KSN \"" + request.ksn + "\" is not 20 hexadecimal digits.");
    }
    // Both check values and the KSN are tested even when empty, while check_printer_request lets
    // them be left out.
    if (!is_check_value_text(request.keyKcv) || !is_check_value_text(request.ipekKcv)) {
        return bad_input("A key check value is not 1 to 32 hexadecimal digits.");
    }
    if (std::string problem = operator_name_problem(request.operatorName); !problem.empty()) {
        return bad_input(problem);
    }
    return {};
}

LedgerStatus check_printer_request(const PrinterRecordRequest& request) {
    if (request.station.empty()) {
        return bad_input("The station name is empty.");
    }
    if (request.serial.empty()) {
        return bad_input("The printer's serial number is empty.");
    }
    // The pairs hold pointers, so the strings are not copied into the list. The port is tested
    // only here and may be empty.
    for (const auto& [field, text] :
         {std::pair{"The station name", &request.station}, std::pair{"The port", &request.port},
          std::pair{"The serial number", &request.serial}}) {
        if (LedgerStatus status = check_line(field, *text); !status.ok()) {
            return status;
        }
    }
    if (std::string problem = operator_name_problem(request.operatorName); !problem.empty()) {
        return bad_input(problem);
    }
    if (!is_utc_time_text(request.startedUtc) || !is_utc_time_text(request.endedUtc)) {
        return bad_input("The printer's start or end time \"" + request.startedUtc + "\", \"" +
                         request.endedUtc + "\" is not of the form YYYY-MM-DDTHH:MM:SSZ.");
    }
    // An empty firmware list passes and is stored as "".
    for (const FirmwareFile& file : request.firmware) {
        if (LedgerStatus status = check_firmware(file); !status.ok()) {
            return status;
        }
    }
    // An empty KSN or check value skips its test and is stored as "", which the NOT NULL columns
    // accept.
    if (!request.ksn.empty() && !is_ksn_text(request.ksn)) {
        return bad_input("The KSN \"" + request.ksn + "\" is not 20 hexadecimal digits.");
    }
    if (!request.ipekKcv.empty() && !is_check_value_text(request.ipekKcv)) {
        return bad_input("The IPEK check value is not 1 to 32 hexadecimal digits.");
    }
    // The same three words, in lower case, stand in the CHECK of the printers table's result
    // column. A word added only here would pass this test and then be refused by the database.
    if (request.result != "passed" && request.result != "failed" && request.result != "stopped") {
        return bad_input("The printer's result \"" + request.result +
                         "\" is none of passed, failed, stopped.");
    }
    return {};
}

PrinterRecord printer_record_of(const PrinterRecordRequest& request) {
    PrinterRecord record;
    // Copies only the request's part of the record; the fields that PrinterRecord adds, such as
    // the record number, are not set here.
    static_cast<PrinterRecordRequest&>(record) = request;
    record.ksn = upper_text(request.ksn);
    record.ipekKcv = upper_text(request.ipekKcv);
    // Changes the record's own copies, not the request. With one case for all digests, equal ones
    // are equal as text.
    for (FirmwareFile& file : record.firmware) {
        file.sha256 = lower_text(file.sha256);
    }
    return record;
}

}  // namespace k40::ledger
