// The key ledger's records, results and status codes: what one injection attempt leaves on record,
// and how a ledger operation reports success or its failure (a code and a message for people).
// Records hold no key material: only key check values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "keys/dukpt_task.h"

namespace k40::ledger {

using keys::KeyInputType;

// Results of ledger operations: 0 for success, one negative code per kind of failure.
inline constexpr int kLedgerOk = 0;
inline constexpr int kLedgerKsnSpent = -1;  ///< the initial KSN is already spent for this key
inline constexpr int kLedgerBadInput = -2;  ///< a field is malformed (the message names it)
inline constexpr int kLedgerUnavailable =
    -3;                                     ///< cannot open the file, reach or log in to the server
inline constexpr int kLedgerLocked = -4;    ///< locked by another program past the time-out
inline constexpr int kLedgerReadOnly = -5;  ///< the file or the database cannot be written
inline constexpr int kLedgerDiskFull = -6;  ///< no room left for the record
inline constexpr int kLedgerNotALedger = -7;  ///< not a database, another program's, or newer
inline constexpr int kLedgerNotOpen = -8;     ///< no open reservation with that number
inline constexpr int kLedgerExhausted = -9;   ///< every KSN of the device range is spent
inline constexpr int kLedgerFailed = -10;     ///< any other database failure (the message says)
inline constexpr int kLedgerMissing = -11;    ///< no ledger there, and none was to be made

/// How a ledger is opened. Only Create makes a ledger (its file and folders, or its tables);
/// the others refuse a location that holds none (kLedgerMissing).
enum class LedgerOpening : uint8_t {
    Existing,  ///< read and write a ledger that exists (what an injection does)
    ReadOnly,  ///< read a ledger that exists; nothing is written (listing, checking)
    Create,    ///< read and write, making the ledger when there is none
};

/// The end of a kLedgerMissing message: how a new ledger is made.
inline constexpr const char* kNewLedgerHint =
    "Only the default ledger is made without asking: check the name, or make a new ledger with "
    "\"k40ctl ledger create LOCATION\" or \"Create a new ledger here\" in the window's ledger "
    "dialog.";

/// The outcome of a ledger operation: code 0 and no message, or a negative code and a message
/// that names the ledger (passwords removed) and the reason.
struct LedgerStatus {
    int code = kLedgerOk;
    std::string message;

    bool ok() const { return code == kLedgerOk; }
};

/// What became of an injection attempt. A record is "reserved" from the moment its KSN is held
/// until the caller completes it; every state but NotSent keeps the KSN spent.
enum class InjectionResult : uint8_t {
    Reserved,  ///< held; the frame may be on its way (a program that died leaves it so)
    Accepted,  ///< the printer accepted the key
    Refused,   ///< the printer answered with a refusal (the code says which)
    NoReply,   ///< the printer did not answer
    LineLost,  ///< the line was lost during the exchange
    NotSent,   ///< nothing reached the line: the KSN is released, not spent
};

/// "reserved", "accepted", "refused", "no reply", "line lost", "not sent".
const char* result_text(InjectionResult result);
/// The result named by @p text (one of result_text's), or nothing.
std::optional<InjectionResult> result_from_text(const std::string& text);
/// "IPEK" or "BDK".
const char* input_type_text(KeyInputType type);

/// One injection attempt as the ledger keeps it.
struct LedgerRecord {
    int64_t record = 0;      ///< record number: 1, 2, 3, ... without gaps
    std::string timeUtc;     ///< when it was reserved, "YYYY-MM-DDTHH:MM:SSZ"
    std::string station;     ///< the station that sent it (host name by default)
    std::string port;        ///< the serial port used
    std::string serial;      ///< the device serial number as typed
    std::string ksn;         ///< the KSN sent, 20 upper-case hexadecimal digits
    std::string initialKsn;  ///< the KSN with its 21-bit transaction counter cleared
    KeyInputType inputType = KeyInputType::Ipek;
    std::string keyKcv;   ///< check value of the entered key (the BDK or the IPEK)
    std::string ipekKcv;  ///< check value of the IPEK sent
    InjectionResult result = InjectionResult::Reserved;
    int resultCode = 0;          ///< the injection's own result code (0 when accepted)
    std::string version;         ///< version of the program that sent it
    std::string operatorName{};  ///< who sent it ("" in records written before it was kept)
};

/// What a caller asks to reserve: everything of a record but its number, time and result.
struct ReservationRequest {
    std::string station;
    std::string port;
    std::string serial;
    std::string ksn;  ///< 20 hexadecimal digits, either case
    KeyInputType inputType = KeyInputType::Ipek;
    std::string keyKcv;   ///< hexadecimal digits, either case
    std::string ipekKcv;  ///< hexadecimal digits, either case
    std::string version;
    std::string operatorName{};  ///< printable text, at most kMaxOperatorLength characters
};

/// A reservation: its record number, or the refusal. For kLedgerKsnSpent, priorUse is the
/// record that spent the initial KSN and the message names when, where and for which serial
/// number.
struct Reservation {
    LedgerStatus status;
    int64_t id = 0;
    std::optional<LedgerRecord> priorUse;
};

/// The longest operator name, in characters.
inline constexpr size_t kMaxOperatorLength = 64;

/// A firmware file written to a printer.
struct FirmwareFile {
    std::string name;    ///< the bare file name: no ';' and no control character
    std::string sha256;  ///< its SHA-256, 64 hexadecimal digits (kept in lower case)

    bool operator==(const FirmwareFile&) const = default;
};

/// One printer taken through a station job, whatever the job did to it (a download only, too).
struct PrinterRecordRequest {
    std::string station, port, serial, operatorName;
    std::string startedUtc, endedUtc;    ///< "YYYY-MM-DDTHH:MM:SSZ"
    std::vector<FirmwareFile> firmware;  ///< the files written to it, in order (empty: none)
    std::string ksn;                     ///< the KSN sent, or empty
    std::string ipekKcv;                 ///< check value of the initial key sent, or empty
    std::string result;                  ///< "passed", "failed", "stopped"
    std::string reason;                  ///< why it failed or stopped
    std::string version;
};

/// A printer record as the ledger keeps it.
struct PrinterRecord : PrinterRecordRequest {
    int64_t record = 0;   ///< printer record number: 1, 2, 3, ... without gaps
    std::string timeUtc;  ///< when it was written, "YYYY-MM-DDTHH:MM:SSZ"
};

/// A printer record written: its number, or the refusal.
struct PrinterRecordWrite {
    LedgerStatus status;
    int64_t id = 0;
};

struct PrinterList {
    LedgerStatus status;
    std::vector<PrinterRecord> records;
};

/// Which records list() returns; an empty field does not filter.
/// list_printers() filters by day (of the time the printer's job ended) and serial only.
struct ListFilter {
    std::string day;     ///< UTC day "YYYY-MM-DD"
    std::string ksn;     ///< any KSN of the device: matched by its initial KSN
    std::string serial;  ///< exact serial number
    std::string result;  ///< one of result_text's texts
};

struct RecordList {
    LedgerStatus status;
    std::vector<LedgerRecord> records;
};

struct NextKsn {
    LedgerStatus status;
    std::string ksn;  ///< upper case
};

/// What check() found. problems are faults of the ledger (a duplicate initial KSN for one key,
/// a gap in the record numbers or the printer record numbers, a record whose initial KSN does not
/// belong to its KSN); notes are facts worth knowing that are no fault (reservations that never
/// reported a result).
struct LedgerCheck {
    LedgerStatus status;
    int64_t records = 0;
    int64_t printers = 0;  ///< printer records
    std::vector<std::string> problems;
    std::vector<std::string> notes;

    bool passed() const { return status.ok() && problems.empty(); }
};

}  // namespace k40::ledger
