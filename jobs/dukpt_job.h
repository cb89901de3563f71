// The DUKPT job: the rules and checks of the DUKPT page and k40ctl dukpt, the key check values
// they show, and the injection with its day-log record and the key ledger's guard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secure_memory.h"
#include "keys/dukpt_task.h"
#include "keys/injection_guard.h"
#include "keys/injection_log.h"

// Rules of the DUKPT page that hold without a window, shared by the window and k40ctl: the
// checks of the KSN and key part texts, the advance to the next device's KSN, and the injection
// log record.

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

// The checks of the DUKPT page's entries, in the order the page makes them: the OK box of a key
// part (typed twice, then masked), and the refusals of Inject and Test with the field that gets
// the focus. The page only reads its fields, shows the message and moves the focus.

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

// The key check values that key custodians compare with the values on their key forms: of each
// key part, of the key the two parts make, and for a base derivation key of the initial key that
// an injection with a given KSN sends. A check value reveals nothing usable of a key.
//
// Thread safety: pure functions; every key buffer they fill is wiped before they return.

namespace k40::keys {

/// The check value of @p key as six upper-case hexadecimal digits (for example "08D7B4").
std::string key_check_text(std::span<const uint8_t, 16> key);

/// Check values of the key entries; an empty text where there is none to show.
struct KeyCheckValues {
    std::string part1;  ///< of Part1, when it is 32 hexadecimal digits
    std::string part2;  ///< of Part2, likewise
    std::string key;    ///< of Part1 XOR Part2, when both parts are given
    std::string ipek;   ///< of the IPEK derived (ANSI X9.24-1) from that key as a BDK and @p ksn,
                        ///< for the BDK type with a KSN that passes validate_ksn_text
};

/// @param part1 @p part2 the parts as 32 hexadecimal digits, or any other text for a part not
/// given.
KeyCheckValues key_check_values(std::string_view part1, std::string_view part2, KeyInputType type,
                                const std::string& ksn);

}  // namespace k40::keys

// One key injection as the DUKPT page runs it, printer after printer: the KSN and the key parts
// go into the task, the record goes into the day's injection log, the key is injected, and the
// record is taken back when the printer does not take the key.
//
// No key reaches the printer unless its record is on the disk first (written and flushed), so the
// log holds exactly the keys the printers hold: a full disk or an unwritable folder stops the
// injection before anything is sent.
//
// Thread safety: uses the shared link state like every exchange; call it on one thread at a time,
// never beside another exchange. Blocks up to 5 s for the printer's answer.

namespace k40::keys {

enum class InjectOutcome {
    Injected,            ///< the printer took the key and the record is on the disk
    InjectFailed,        ///< no port open, or the printer did not take the key; no record
    LogNotWritable,      ///< the record could not be written to the log: nothing was sent
    RecordNotWithdrawn,  ///< the printer did not take the key, and its record is still in the log
    GuardRefused,        ///< the guard (the key ledger) refused the attempt: nothing was sent
};

inline constexpr const char* kInjected = "Succeeded in injecting the key!";
inline constexpr const char* kInjectFailed = "Failed in injecting the key!";
inline constexpr const char* kLogFailed =
    "Failed in adding a record to log file!, please check whether the disk space is full!";
/// Said below kLogFailed: the record is written before the key is sent.
inline constexpr const char* kNothingSent = "Nothing was sent to the printer.";
/// Said below kInjectFailed when the record of the key could not be taken back.
inline constexpr const char* kRecordNotWithdrawn =
    "Its record could not be taken back from the injection log: the last line of the log file "
    "names a key that the printer does not hold; remove that line by hand.";

/// Said first when the key ledger refused an injection; its reason and kNothingSent follow.
inline constexpr const char* kLedgerRefused = "The key ledger refused the injection.";
/// Said below the outcome when the ledger could not record how an injection ended.
inline constexpr const char* kLedgerNotCompleted =
    "The key ledger could not record how the injection ended; its KSN stays spent.";

/// The page's message of @p outcome.
const char* inject_message(InjectOutcome outcome);

/// The log folder @p folder (by default "../Log" of the working directory) as an absolute path.
std::string injection_log_folder(const std::string& folder = default_log_folder());

/// One injection: setKsn(@p ksn) and setKeyParts(@p part1, @p part2, @p type) on @p task; with no
/// port open InjectFailed; then the record "<serial>        <ksn>" into the day's log file of
/// @p log's folder (made with its header when missing), flushed to disk (LogNotWritable, nothing
/// sent); then dukptInject: when it fails the record is taken back (InjectFailed), or stays when
/// that fails (RecordNotWithdrawn). After LogNotWritable or RecordNotWithdrawn, log.problem says
/// why (the path and the system's reason), to show below the message of the outcome.
/// With a @p guard, the attempt is reserved after the log's record is on the disk and before
/// the frame: a refusal takes the record back and sends nothing (GuardRefused, guard->problem()
/// says why); after the exchange the guard learns its end (guard->problem() is set when that
/// could not be recorded; the outcome stays the exchange's).
/// The entries must have passed check_inject_entries.
InjectOutcome inject_and_log(CDUKPTTask& task, CLog& log, const std::string& serial,
                             const std::string& ksn, std::string_view part1, std::string_view part2,
                             KeyInputType type, InjectionGuard* guard = nullptr);

/// What k40ctl and the station say, a line each, after inject_and_log ended with @p outcome
/// (neither Injected nor GuardRefused): its message; for LogNotWritable then @p log_problem and
/// kNothingSent (the caller adds how to choose another folder); for RecordNotWithdrawn then
/// kRecordNotWithdrawn and @p log_problem.
std::vector<std::string> inject_failure_lines(InjectOutcome outcome,
                                              const std::string& log_problem);

/// What k40ctl and the station say, a line each, when the key ledger refused an injection or
/// cannot be used: kLedgerRefused, @p problem, kNothingSent.
std::vector<std::string> ledger_refusal_lines(const std::string& problem);

/// What became of an exchange: @p exchange_result is setDukptDown's result, @p lost_before
/// whether the line was already lost when the frame was to be written (nothing reached it), and
/// @p lost_after whether it is lost now.
InjectionEnd injection_end(int32_t exchange_result, bool lost_before, bool lost_after);

}  // namespace k40::keys

// The two key parts as a key file gives them (k40ctl dukpt inject --key-file, a station job's
// key-file) or as they are typed: read straight into locked memory that is wiped when the parts
// are destroyed. The process is made undumpable before the first byte is read.

namespace k40::keys {

/// The two key parts as read (32 hexadecimal digits each once checked).
class KeyParts {
  public:
    /// Room for a line; a longer line is refused by the check of its length.
    static constexpr size_t kLineCapacity = 256;

    KeyParts();
    KeyParts(const KeyParts&) = delete;
    KeyParts& operator=(const KeyParts&) = delete;

    std::string_view part1() const { return line(0); }
    std::string_view part2() const { return line(1); }

    /// Line @p index: 0 and 1 the parts, 2 a scratch line (the second entry of a typed part).
    std::string_view line(int index) const;
    /// Reads line @p index from @p fd byte by byte (nothing after its line feed is taken); a CR
    /// and blanks at its end are dropped. @return 1 read; 0 the input ended before it; -1 read
    /// error.
    int readLine(int index, int fd);
    /// Line @p index becomes @p text (cut at kLineCapacity); @p text may lie in line 2.
    void setLine(int index, std::string_view text);
    /// Wipes line @p index.
    void wipeLine(int index);

  private:
    crypto::SecureBuffer buffer_;
    size_t length_[3] = {};
};

/// How reading a key file ended.
struct KeyFileRead {
    bool unreadable = false;  ///< the file could not be opened or read (a folder among them)
    std::string problem;      ///< "" when both parts were read and are 32 hexadecimal digits
};

/// Reads Part1 and Part2, the first two lines of @p file ("-": the standard input), and checks
/// them with the page's rule. The problem: "cannot read <file>", or key_part_message of the
/// first part that breaks the rule.
KeyFileRead read_key_file(const std::string& file, KeyParts& parts);

/// "" when both parts are 32 hexadecimal digits; else key_part_message("Part1") or ("Part2").
std::string key_parts_problem(const KeyParts& parts);

}  // namespace k40::keys
