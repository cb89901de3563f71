/*
 * Builds a receipt from a record's fields and prints it as text, then as a QR code, then feeds the
 * paper. One list of lines serves both forms: joined by line feeds it is the QR code's content,
 * and broken to the paper's width with CR LF it is the printed text. The picture and the text's
 * bytes are both made before anything is sent, so a record too large for either leaves the paper
 * untouched. After that the stop flag is read before each print, and the first step that fails
 * returns its code and message.
 */
#include "printer_record.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "imaging/bmp_reader.h"
#include "imaging/raster_commands.h"
#include "print_demo_job.h"
#include "printing/typed_text_error.h"
#include "protocol/transactions.h"
#include "serial/com_port.h"

namespace k40::jobs {
namespace {

// The commands around the record, from the printer's catalogue: Initialize printer and UTF-8
// coding before the text (the fields are UTF-8), Print and feed 4 lines after the QR code.
constexpr const char* kRecordStart = "1B 40 1B 4B 31";
constexpr const char* kRecordEnd = "1B 64 04";

// A field as printed: "unknown" when empty, each control character (which could reach the
// printer as a command) as "?".
std::string field(const std::string& value) {
    if (value.empty()) {
        return "unknown";
    }
    std::string out = value;
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are kept, so UTF-8 characters of several bytes stay whole. Each
        // replacement is one byte for one byte, and the length does not change.
        if (byte < 0x20 || byte == 0x7F) {
            c = '?';
        }
    }
    return out;
}

std::vector<std::string> record_lines(const PrinterRecordInfo& info) {
    std::vector<std::string> lines = {
        "K40 printer record",
        "Serial: " + field(info.serial),
        "Station: " + field(info.station),
        "Operator: " + field(info.operatorName),
        "Time: " + field(info.time),
    };
    if (info.firmware.empty()) {
        lines.emplace_back("Firmware: none");
    } else {
        lines.emplace_back("Firmware (SHA-256):");
        for (const RecordedFile& file : info.firmware) {
            lines.push_back(" " + field(file.name));
            // A digest shorter than 16 digits is taken as it is, and an empty one reads "unknown".
            lines.push_back("  " + field(file.sha256.substr(0, kRecordDigestDigits)));
        }
    }
    // One of the two values is enough to print the key lines; the other then reads "unknown".
    if (info.ksn.empty() && info.ipekKcv.empty()) {
        lines.emplace_back("Key: none injected");
    } else {
        lines.emplace_back("KSN:");
        lines.push_back(" " + field(info.ksn));
        lines.push_back("IPEK check value: " + field(info.ipekKcv));
    }
    lines.push_back("Result: " + field(info.result));
    return lines;
}

// Bytes of the first @p chars characters of @p text from byte @p from (UTF-8: continuation bytes
// stay with their character).
size_t piece_bytes(const std::string& text, size_t from, int chars) {
    size_t at = from;
    for (int n = 0; at < text.size(); ++at) {
        // A byte of the form 10xxxxxx continues a character, and the short-circuit keeps n from
        // counting it. The loop stops on the first byte of the character after the last one
        // wanted: for "aéb" and chars 2 it passes one byte and then two, stops at "b" and gives 3.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && n++ == chars) {
            break;
        }
    }
    return at - from;
}

// The QR code with its quiet zone, @p scale dots a module, as a 1-bit picture (colour 1 black,
// top row first) from which the raster commands are made.
imaging::BmpImage qr_picture(const QRcode& code, int scale) {
    const int32_t modules = code.width + 2 * kQrQuietModules;
    const int32_t size = modules * scale;
    // Rows are padded to whole 32-bit words, as in a BMP: 370 dots give 401 / 32 = 12 words, or 48
    // bytes.
    const size_t stride = static_cast<size_t>((size + 31) / 32) * 4;
    imaging::BmpImage image;
    image.fileHeader[0] = 'B';
    image.fileHeader[1] = 'M';
    image.info.assign(40 + 2 * 4, 0);
    image.info[0] = 40;  // info header size, then the colour table: white, black
    std::memset(image.info.data() + 40, 0xFF, 3);
    image.width = size;
    image.height = size;
    image.cBits = 1;
    image.topDown = true;
    image.colorCount = 2;
    image.bits.assign(stride * static_cast<size_t>(size), 0);
    for (int32_t y = 0; y < size; ++y) {
        // Integer division takes a dot to its module, and the subtraction puts the code's first
        // module at 0. With 8 dots a module, row 32 gives 4 - 4 = 0; rows 0 to 31 give -4 to -1,
        // the quiet zone.
        const int32_t my = y / scale - kQrQuietModules;
        for (int32_t x = 0; x < size; ++x) {
            const int32_t mx = x / scale - kQrQuietModules;
            // The range tests must come before the read, because quiet zone positions lie outside
            // code.data. Only bit 0 of a module's byte tells dark from light; the library uses the
            // other bits for its own marks.
            const bool black = my >= 0 && my < code.width && mx >= 0 && mx < code.width &&
                               (code.data[my * code.width + mx] & 1) != 0;
            if (black) {
                // The leftmost dot is the highest bit of its byte: x = 10 sets 0x20 in byte 1 of
                // the row.
                image.bits[static_cast<size_t>(y) * stride + static_cast<size_t>(x / 8)] |=
                    static_cast<uint8_t>(0x80u >> (x % 8));
            }
        }
    }
    return image;
}

// Lets unique_ptr release the code through the library's own function on each way out of make_qr.
struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

// The record's QR code as a picture on the paper line. @return 0, or kRecordTooLarge with
// @p message.
int make_qr(const std::string& text, imaging::BmpImage& image, std::string& message) {
    // Cleared first, so that the ERANGE test below cannot read an error left by an earlier call.
    errno = 0;
    // Version 0 leaves the symbol's size to the library, which picks one large enough for the
    // text.
    const std::unique_ptr<QRcode, QrFree> code(
        QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M));
    if (!code) {
        message = errno == ERANGE
                      ? "The record is too long for a QR code (" + std::to_string(text.size()) +
                            " bytes)."
                      : "The record's QR code was not made: " + std::string(std::strerror(errno));
        return kRecordTooLarge;
    }
    const int modules = code->width + 2 * kQrQuietModules;
    // Rounding down gives the largest whole number of dots that fits. On a 384-dot line, a code of
    // 37 modules is 45 wide with its quiet zone, so each module gets 8 dots and the picture is 360
    // wide. At the minimum of 3 dots, 128 modules still fit.
    const int scale = static_cast<int>(imaging::kMaxDotsNormal) / modules;
    if (scale < kMinDotsPerModule) {
        message = "The record's QR code does not fit the paper: " + std::to_string(modules) +
                  " modules with its quiet zone need " +
                  std::to_string(modules * kMinDotsPerModule) + " dots at " +
                  std::to_string(kMinDotsPerModule) + " dots a module, the line has " +
                  std::to_string(imaging::kMaxDotsNormal) + ". Shorten the record.";
        return kRecordTooLarge;
    }
    image = qr_picture(*code, scale);
    return 0;
}

// Prints @p bytes as one print. @return 0, or kRecordNotPrinted with @p message.
int print_bytes(const std::vector<uint8_t>& bytes, const std::string& what, std::string& message) {
    // Loaded once, so that the question about a lost line below concerns the same port that the
    // print used.
    const serial::PortHandle port = serial::sharedPort.load();
    const int32_t result =
        protocol::k40_print_text(static_cast<uint32_t>(bytes.size()), bytes.data(), port);
    if (result >= 0) {
        return 0;
    }
    message = what + " was not printed: k40_print_text meet error";
    // A lost line takes precedence: the hint for the result code is sought only when there is no
    // such message.
    if (const std::string lost = serial::line_lost_message(port); !lost.empty()) {
        message += "\n" + lost;
    } else if (const std::string hint = protocol::print_failure_hint(result); !hint.empty()) {
        message += "\n" + hint;
    }
    return kRecordNotPrinted;
}

// Prints the QR code picture. @return 0, kRecordStopped or kRecordNotPrinted with @p message.
int print_qr(const imaging::BmpImage& image, const std::atomic<bool>& stop, std::string& message) {
    // Half of the unused dots go to the left: a picture 360 dots wide on 384 gets a margin of 12.
    const int32_t margin = (imaging::kMaxDotsNormal - image.width) / 2;
    // Rounded up, so that a last band with fewer rows than kRowsPerCommand still gets its command.
    const auto total = static_cast<uint32_t>((image.height + imaging::kRowsPerCommand - 1) /
                                             imaging::kRowsPerCommand);
    uint32_t sent = 0;
    // The first callback makes command number index from the picture row where its band starts.
    // The second notes the progress, which the stop message needs afterwards, and answers false
    // once a stop is requested.
    const int32_t result = imaging::send_raster_commands(
        total,
        [&](uint32_t index, std::vector<uint8_t>& command) {
            imaging::image_raster_command(image, false, margin,
                                          static_cast<int32_t>(index) * imaging::kRowsPerCommand,
                                          command);
        },
        [&](uint32_t count, uint32_t) {
            sent = count;
            return !stop.load();
        });
    if (result == 0) {
        return 0;
    }
    // A stop is handled apart from the failures, because its message tells how much of the code is
    // on the paper.
    if (result == imaging::kPrintStopped) {
        message = "The record's print was stopped after its text and " + std::to_string(sent) +
                  " of " + std::to_string(total) + " commands of its QR code.";
        return kRecordStopped;
    }
    message = "The record's QR code was not printed: ";
    switch (result) {
        case imaging::kImageNotLoaded:
            message += "the printer did not acknowledge the start of the print (ENQ)";
            break;
        case imaging::kCommandNotAcknowledged:
            message += "Cannot print text";
            break;
        default:
            message += "the printer did not acknowledge the end of the print (EOT)";
            break;
    }
    if (const std::string lost = serial::line_lost_message(serial::sharedPort.load());
        !lost.empty()) {
        message += "\n" + lost;
    }
    return kRecordNotPrinted;
}

// Puts the command and the text into one row, so the command's bytes come directly before the text
// in the same print. A TypedTextError from the assembly passes through to the caller.
std::vector<uint8_t> print_rows(const std::string& command, const std::string& text) {
    const printing::PrintRow rows[] = {
        {command, text, printing::PrintConvertMode::NoConvert},
    };
    return printing::assemble_print_rows(rows);
}

}  // namespace

std::string printer_record_text(const PrinterRecordInfo& info) {
    std::string text;
    for (const std::string& line : record_lines(info)) {
        text += line + "\n";
    }
    return text;
}

std::string printer_record_print_text(const PrinterRecordInfo& info) {
    std::string text;
    for (const std::string& line : record_lines(info)) {
        size_t at = 0;
        // The first piece may fill the line; later ones get two characters less, which the indent
        // takes up. A line of 50 characters is broken into 24, 22 and 4.
        int room = kRecordLineChars;
        do {
            const size_t piece = piece_bytes(line, at, room);
            text += (at == 0 ? "" : "  ") + line.substr(at, piece) + "\r\n";
            at += piece;
            room = kRecordLineChars - 2;
        } while (at < line.size());
    }
    return text;
}

int print_printer_record(const PrinterRecordInfo& info, const std::atomic<bool>& stop,
                         std::string& message) {
    message.clear();
    imaging::BmpImage qr;
    if (const int made = make_qr(printer_record_text(info), qr, message); made != 0) {
        return made;
    }
    std::vector<uint8_t> text;
    try {
        text = print_rows(kRecordStart, printer_record_print_text(info));
    } catch (const printing::TypedTextError&) {
        message = "The record is too long to print (more than " +
                  std::to_string(printing::kMaxPrintBytes) + " bytes).";
        return kRecordTooLarge;
    }
    // The last point at which a stop leaves the paper blank.
    if (stop.load()) {
        message = "The record's print was stopped before its text.";
        return kRecordStopped;
    }
    if (const int printed = print_bytes(text, "The record's text", message); printed != 0) {
        return printed;
    }
    if (const int printed = print_qr(qr, stop, message); printed != 0) {
        return printed;
    }
    if (stop.load()) {
        message = "The record's print was stopped after its QR code, before the paper feed.";
        return kRecordStopped;
    }
    // This stands outside the try block above because its row is a fixed command of three bytes
    // without data, which cannot reach the size limit.
    return print_bytes(print_rows(kRecordEnd, ""), "The paper feed after the record", message);
}

}  // namespace k40::jobs
