// The printer's own printed record: a short receipt of what a station did to the printer (its
// serial number, the station, the operator, the time, the firmware written with its digests, the
// key's serial number and check value, the result so far), then the same record as a QR code, so
// that the record travels with the unit and a scanner reads it back.
//
// The text is printed as one print (Initialize printer, UTF-8 coding, the lines), the QR code as a
// raster picture centred on the 384-dot line (whole dots per module, a quiet zone of four modules,
// at least kMinDotsPerModule dots a module so that a handheld scanner reads it), then the paper is
// fed so that the record can be torn off.
//
// Thread safety: printer_record_text keeps no state. print_printer_record uses the shared link
// state like every exchange: one thread at a time, never beside another exchange.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace k40::jobs {

struct RecordedFile {
    std::string name;
    std::string sha256;
};

struct PrinterRecordInfo {
    std::string serial, station, operatorName;
    std::string time;  ///< local date and time as printed, "2026-12-18 09:41"
    std::vector<RecordedFile> firmware;
    std::string ksn, ipekKcv;  ///< empty: no key injected
    std::string result;        ///< the result so far, e.g. "passed"
};

/// Characters of the printer's default font on its 384-dot line; longer lines are broken.
inline constexpr int kRecordLineChars = 24;
/// Hexadecimal digits of a file's SHA-256 on the record.
inline constexpr size_t kRecordDigestDigits = 16;
/// White modules around the QR code.
inline constexpr int kQrQuietModules = 4;
/// The smallest module printed: 3 dots (0.375 mm at 8 dots a millimetre).
inline constexpr int kMinDotsPerModule = 3;

/// Results of print_printer_record.
inline constexpr int kRecordStopped = -1;     ///< stopped between two commands (cleanly ended)
inline constexpr int kRecordTooLarge = -2;    ///< its QR code does not fit the paper
inline constexpr int kRecordNotPrinted = -3;  ///< the printer did not take a print

/// The receipt's lines, each ended by "\n"; also the QR code's content. An empty field reads
/// "unknown"; control characters in a field become "?", so that no field sends printer commands.
std::string printer_record_text(const PrinterRecordInfo& info);

/// The text as printed: each line of printer_record_text broken into pieces of at most
/// kRecordLineChars characters (the later pieces indented by two blanks), ended by CR LF.
std::string printer_record_print_text(const PrinterRecordInfo& info);

/// Prints the record on the printer on the open shared port: its text, then its QR code as a
/// raster picture fitting the paper width, then a paper feed. Nothing is sent when the QR code
/// does not fit. @p stop is looked at before each print and between the picture's commands; a
/// stop ends the print there (a picture with EOT), leaving the printer ready.
/// @return 0; kRecordStopped, kRecordTooLarge or kRecordNotPrinted with @p message saying what
///         was printed and why not (with the lost line's reason when it was lost).
int print_printer_record(const PrinterRecordInfo& info, const std::atomic<bool>& stop,
                         std::string& message);

}  // namespace k40::jobs
