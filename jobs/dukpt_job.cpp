/*
 * Checks the entries of a key injection, works out key check values and KSNs, reads key parts into
 * locked memory, and runs the injection with its records. inject_and_log loads the task, writes
 * the log record, asks the optional guard to reserve the attempt, and only then starts the
 * exchange; a failure after the record was written goes through withdraw. It does not check the
 * entries itself, so check_inject_entries has to come first. Key parts travel as views into the
 * KeyParts buffer, which must outlive them.
 */
#include "dukpt_job.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "crypto/dukpt_derivation.h"
#include "crypto/key_check.h"
#include "crypto/secure_wipe.h"
#include "files/file_io.h"
#include "keys/key_exchanges.h"
#include "keys/key_operations.h"
#include "printing/hex_pairs.h"
#include "serial/com_port.h"

namespace k40::keys {
namespace {

// Expects a hexadecimal digit and does not check it: 'c' gives 'C' - 'A' + 10 = 12. The casts
// matter because the ctype functions are undefined for negative char values.
int digit_value(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0
               ? c - '0'
               : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
}

// The length of a UTF-8 sequence by its first byte; 0 for a byte that cannot start one.
size_t sequence_length(uint8_t lead) {
    if (lead < 0x80) {
        return 1;
    }
    // The gap from 0x80 to 0xC1 holds the continuation bytes and the two leads that could only
    // start overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    return lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

// The code point of the UTF-8 sequence at @p at, and its length in @p length; -1 when the
// bytes there are no well-formed sequence (overlong forms and surrogates included).
int32_t next_code_point(std::string_view text, size_t at, size_t& length) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
    const uint8_t lead = byte(0);
    length = sequence_length(lead);
    // Must come before the loop, which reads up to length - 1 bytes further on.
    if (length == 0 || at + length > text.size()) {
        return -1;
    }
    // The shift leaves 5, 4 or 3 payload bits for lengths 2, 3 and 4. E2 80 A8 starts with 2,
    // becomes 0x80 and then 0x2028, the line separator, which is_control refuses.
    int32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return -1;
        }
        code = code << 6 | (byte(i) & 0x3F);
    }
    // The least code point that needs each length, indexed by length; a smaller result is an
    // overlong form, such as C-style E0 80 80 for zero.
    static constexpr int32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return -1;
    }
    return code;
}

// C0 and C1 controls, DEL, and the Unicode line and paragraph separators.
bool is_control(int32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

}  // namespace

bool serial_number_printable(std::string_view serial) {
    for (size_t at = 0, length = 0; at < serial.size(); at += length) {
        const int32_t code = next_code_point(serial, at, length);
        // Leaves before the loop adds length, which is 0 after a bad lead byte and would repeat
        // the same position for ever.
        if (code < 0 || is_control(code)) {
            return false;
        }
    }
    return true;
}

const char* serial_number_message(std::string_view serial) {
    if (serial.empty()) {
        return kSerialEmptyMessage;
    }
    return serial_number_printable(serial) ? nullptr : kSerialCharactersMessage;
}

bool validate_ksn_text(const std::string& text) {
    // The length is settled before the conversion, because ksn has room for exactly the 10 bytes
    // of 20 digits.
    if (text.size() != 20 || !printing::all_hex_digits(text)) {
        return false;
    }
    uint8_t ksn[10];
    printing::hex_pairs_to_bytes(10, text, ksn);
    // Byte 7 is shared: its upper three bits belong to the device part, its lower five to the
    // counter. 0xE0 passes, while 0x30 leaves 0x10 after the mask and is refused.
    return ksn[0] == 0xFF && ksn[1] == 0xFF && (ksn[7] & 0x1F) == 0 && ksn[8] == 0 && ksn[9] == 0;
}

bool is_hex_key_text(std::string_view text) {
    return text.size() == static_cast<size_t>(kKeyPartDigits) && printing::all_hex_digits(text);
}

std::string key_part_message(const std::string& field) {
    return "You should input " + std::to_string(kKeyPartDigits) + " byte in the field " + field +
           ", the legal ranges are 'A-F','0-9'and 'a-f'!";
}

// Adds from the last digit leftwards, as on paper: "1F" plus 2 gives 15 + 2 = 17, so digit 1 and
// carry 1, then 1 + 1 = 2, hence "21". The amount must not be negative, since a negative remainder
// would index before the digit table, and the text must hold hexadecimal digits only.
std::string hex_digit_add(const std::string& digits, int amount) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out = digits;
    int carry = amount;
    for (size_t i = out.size(); i-- > 0 && carry != 0;) {
        const int sum = digit_value(out[i]) + carry;
        out[i] = kDigits[sum % 16];
        carry = sum / 16;
    }
    // The addition stops once the carry is 0, so the digits it did not reach still need their
    // upper case.
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// The last of the five digits is the upper half of byte 7, whose lowest bit is the counter's top
// bit; adding 2 steps over it. FFFF0000000000E00000 has "0000E" there, which becomes "00010" and
// gives FFFF0000000001000000. A carry out of the five digits is dropped, so FFFFE wraps to 00000
// and the first ten digits stay. A text shorter than 15 characters makes substr throw or leaves
// the digits incomplete, so validate first.
std::string next_ksn_text(const std::string& ksn) {
    std::string upper = ksn;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper.substr(0, 10) + hex_digit_add(upper.substr(10, 5), 2) + upper.substr(15);
}

std::string injection_log_header() {
    return "Device Serial Number" + std::string(12, ' ') + "KSN\n";
}

std::string injection_log_record(const std::string& serial, const std::string& ksn) {
    return serial + std::string(8, ' ') + ksn + "\n";
}

OkBoxCheck check_ok_box(std::string_view key, std::string_view verify) {
    // Equality is judged before form, so Malformed means that both fields hold the same unusable
    // text, two empty fields included.
    if (key != verify) {
        return OkBoxCheck::Mismatch;
    }
    return is_hex_key_text(key) ? OkBoxCheck::Accepted : OkBoxCheck::Malformed;
}

bool uncheck_clears_fields(std::string_view key) {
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
    // A non-null message is a refusal; the order of these tests decides which field gets the focus
    // when several are wrong.
    if (const char* message = serial_number_message(serial)) {
        return {EntryField::Serial, message};
    }
    if (!validate_ksn_text(ksn)) {
        return {EntryField::Ksn, kKsnFormatMessage};
    }
    return check_test_entries(part1, part2);
}

std::string encryption_switch_message(bool on, bool succeeded) {
    return std::string(succeeded ? "Succeeded" : "Failed") + " in " +
           (on ? "enabling" : "disabling") + " the key!";
}

std::string key_check_text(std::span<const uint8_t, 16> key) {
    uint8_t kcv[crypto::kKeyCheckValueSize];
    crypto::key_check_value(key, kcv);
    // Six digits and the closing zero need 7 of the 8 characters.
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", kcv[0], kcv[1], kcv[2]);
    return text;
}

KeyCheckValues key_check_values(std::string_view part1, std::string_view part2, KeyInputType type,
                                const std::string& ksn) {
    uint8_t parts[2][kKeySize];
    uint8_t key[kKeySize];
    uint8_t ipek[kKeySize];
    // These guards stand before the first key byte is written, so each return below, the early one
    // included, wipes the three buffers.
    const crypto::WipeOnExit wipeParts(parts, sizeof parts);
    const crypto::WipeOnExit wipeKey(key, sizeof key);
    const crypto::WipeOnExit wipeIpek(ipek, sizeof ipek);
    KeyCheckValues values;
    const bool given[2] = {is_hex_key_text(part1), is_hex_key_text(part2)};
    std::string* const shown[2] = {&values.part1, &values.part2};
    const std::string_view texts[2] = {part1, part2};
    for (int p = 0; p < 2; ++p) {
        // A part that is not well formed is skipped: its check value stays empty and its bytes are
        // not used, as the return below ends the work unless both are given.
        if (given[p]) {
            printing::hex_pairs_to_bytes(kKeySize, texts[p], parts[p]);
            *shown[p] = key_check_text(parts[p]);
        }
    }
    if (!given[0] || !given[1]) {
        return values;
    }
    for (int i = 0; i < kKeySize; ++i) {
        // The parts combine by exclusive or, byte by byte: 0x3A and 0x0F make 0x35. Neither part
        // alone determines the key.
        key[i] = parts[0][i] ^ parts[1][i];
    }
    values.key = key_check_text(key);
    // The KSN is checked before it is converted, because ksnBytes takes a fixed size; with a bad
    // KSN the other three values are still returned.
    if (type == KeyInputType::Bdk && validate_ksn_text(ksn)) {
        uint8_t ksnBytes[kKsnSize];
        printing::hex_pairs_to_bytes(kKsnSize, ksn, ksnBytes);
        crypto::derive_ipek(key, ksnBytes, ipek);
        values.ipek = key_check_text(ipek);
    }
    return values;
}

const char* inject_message(InjectOutcome outcome) {
    switch (outcome) {
        case InjectOutcome::Injected:
            return kInjected;
        case InjectOutcome::InjectFailed:
        case InjectOutcome::RecordNotWithdrawn:
            return kInjectFailed;
        case InjectOutcome::GuardRefused:
            return kLedgerRefused;
        // Leads to the return below the switch, which also gives a value outside the enumerators a
        // message.
        case InjectOutcome::LogNotWritable:
            break;
    }
    return kLogFailed;
}

std::string injection_log_folder(const std::string& folder) {
    return files::absolute_path(folder);
}

namespace {

// Puts the injection's record on the disk before the key is sent. @return false with
// log.problem saying why.
bool reserve_record(CLog& log, const std::string& serial, const std::string& ksn) {
    log.header = injection_log_header();
    // The append is tried only when the file could be made or opened, so log.problem still tells
    // of the first failure.
    return log.CreateLogFile("") && log.AppendRecord(injection_log_record(serial, ksn));
}

// Takes the day log's record back after an injection that did not take: RecordNotWithdrawn when
// that fails.
InjectOutcome withdraw(CLog& log, InjectOutcome outcome) {
    return log.WithdrawRecord() ? outcome : InjectOutcome::RecordNotWithdrawn;
}

}  // namespace

// The order of the tests matters. A result of 0 counts as accepted even if the line dropped
// afterwards, and a line lost beforehand is normally still lost afterwards, so lost_before has to
// be asked first to tell "nothing was sent" from "lost on the way".
InjectionEnd injection_end(int32_t exchange_result, bool lost_before, bool lost_after) {
    if (exchange_result == 0) {
        return InjectionEnd::Accepted;
    }
    if (lost_before) {
        return InjectionEnd::NotSent;
    }
    if (lost_after) {
        return InjectionEnd::LineLost;
    }
    return exchange_result == kInjectNoReply ? InjectionEnd::NoReply : InjectionEnd::Refused;
}

InjectOutcome inject_and_log(CDUKPTTask& task, CLog& log, const std::string& serial,
                             const std::string& ksn, std::string_view part1, std::string_view part2,
                             KeyInputType type, InjectionGuard* guard) {
    task.setKsn(ksn);
    task.setKeyParts(part1, part2, type);
    // Tested before any record is made, so a closed port leaves nothing to take back.
    if (serial::sharedPort.load() == serial::INVALID_PORT) {
        return InjectOutcome::InjectFailed;
    }
    // Every record of the key is made before it is sent, and taken back, latest first, when the
    // printer does not take it; the guard (the key ledger) reserves here, after the log.
    if (!reserve_record(log, serial, ksn)) {
        return InjectOutcome::LogNotWritable;
    }
    if (guard != nullptr && !guard->reserve({serial, ksn, part1, part2, type})) {
        return withdraw(log, InjectOutcome::GuardRefused);
    }
    const serial::PortHandle port = serial::sharedPort.load();
    // Asked before the exchange, because afterwards it could no longer be told whether the line
    // was lost before the frame or during it. Both questions use the one port value loaded above.
    const bool lostBefore = !serial::com_line_lost(port).empty();
    int32_t result = 0;
    const bool injected = dukptInject(task, type, &result) == 0;
    if (guard != nullptr) {
        // The guard hears of each end, success included, once its reservation was granted; without
        // this call it would not learn what became of the attempt.
        const InjectionEnd end =
            injection_end(result, lostBefore, !serial::com_line_lost(port).empty());
        guard->complete(end, end == InjectionEnd::LineLost ? serial::kLineLost : result);
    }
    // Only a successful injection leaves its log record standing on purpose.
    return injected ? InjectOutcome::Injected : withdraw(log, InjectOutcome::InjectFailed);
}

}  // namespace k40::keys

namespace k40::keys {
namespace {

// The two parts and the scratch line; it has to agree with the size of length_.
constexpr int kKeyLines = 3;
constexpr int kStandardInput = 0;  // the descriptor of the standard input on every system

}  // namespace

KeyParts::KeyParts() : buffer_(kKeyLines * kLineCapacity) {
    crypto::require_secure_memory(buffer_.data() != nullptr);
}

// The view points into the locked buffer, so no copy of the key is made; it changes meaning once
// the line is read, set or wiped again. The index must be 0 to 2, as nothing here checks it.
std::string_view KeyParts::line(int index) const {
    return {reinterpret_cast<const char*>(buffer_.data()) + index * kLineCapacity, length_[index]};
}

int KeyParts::readLine(int index, int fd) {
    char* out = reinterpret_cast<char*>(buffer_.data()) + index * kLineCapacity;
    size_t length = 0;
    char byte = 0;
    int got = 0;
    bool any = false;
    while ((got = files::read_byte(fd, byte)) == 1 && byte != '\n') {
        any = true;
        // Bytes beyond the capacity are counted but not stored, so the whole line is still
        // consumed and the next read starts at the next line.
        if (length < kLineCapacity) {
            out[length] = byte;
        }
        ++length;
    }
    if (got < 0) {
        return -1;
    }
    length = length < kLineCapacity ? length : kLineCapacity;
    // Drops the CR of a CR LF ending, so that 32 digits from such a file still count as 32.
    while (length > 0 && (out[length - 1] == '\r' || out[length - 1] == ' ')) {
        --length;
    }
    length_[index] = length;
    // An empty line that ends in a line feed counts as read, and so does a last line without one;
    // 0 means that not a byte was left.
    return any || got == 1 ? 1 : 0;
}

void KeyParts::setLine(int index, std::string_view text) {
    char* out = reinterpret_cast<char*>(buffer_.data()) + index * kLineCapacity;
    const size_t length = text.size() < kLineCapacity ? text.size() : kLineCapacity;
    // memmove rather than memcpy, because the text may lie in this same buffer.
    std::memmove(out, text.data(), length);
    length_[index] = length;
}

void KeyParts::wipeLine(int index) {
    // Wipes the full capacity, not just the current length, since a longer text may have stood
    // here before.
    crypto::secure_wipe(buffer_.data() + index * kLineCapacity, kLineCapacity);
    length_[index] = 0;
}

std::string key_parts_problem(const KeyParts& parts) {
    // The pairs hold views, so checking the parts puts no key text into ordinary memory.
    for (const auto& [text, name] :
         {std::pair{parts.part1(), "Part1"}, std::pair{parts.part2(), "Part2"}}) {
        if (!is_hex_key_text(text)) {
            return key_part_message(name);
        }
    }
    return "";
}

// Byte by byte, so that a standard input read after the parts (serial numbers) stays unread.
KeyFileRead read_key_file(const std::string& file, KeyParts& parts) {
    // Comes before the file is opened, so that no key byte is in memory while dumps are still
    // possible.
    crypto::forbid_process_dumps();
    const int fd = file == "-" ? kStandardInput : files::open_file(file, files::OpenMode::Read);
    bool failed = fd < 0;
    for (int index = 0; index < 2 && !failed; ++index) {
        // Only a read error (-1) fails here. An input that ends early returns 0 with an empty
        // line, which key_parts_problem then reports as a malformed part.
        failed = parts.readLine(index, fd) < 0;
    }
    // The standard input stays open for the caller, who may read on after the two parts.
    if (fd >= 0 && fd != kStandardInput) {
        files::close_file(fd);
    }
    if (failed) {
        return {true, "cannot read " + file};
    }
    return {false, key_parts_problem(parts)};
}

}  // namespace k40::keys

namespace k40::keys {

std::vector<std::string> inject_failure_lines(InjectOutcome outcome,
                                              const std::string& log_problem) {
    std::vector<std::string> lines{inject_message(outcome)};
    // Other outcomes add nothing to their message; log_problem is used only where the log itself
    // failed.
    if (outcome == InjectOutcome::LogNotWritable) {
        lines.insert(lines.end(), {log_problem, kNothingSent});
    } else if (outcome == InjectOutcome::RecordNotWithdrawn) {
        lines.insert(lines.end(), {kRecordNotWithdrawn, log_problem});
    }
    return lines;
}

std::vector<std::string> ledger_refusal_lines(const std::string& problem) {
    return {kLedgerRefused, problem, kNothingSent};
}

}  // namespace k40::keys
