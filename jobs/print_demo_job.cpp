/*
 * Converts rows of typed commands and data into the bytes of one print, sharing a single work
 * buffer that append empties into the output after each conversion, and normalises line breaks for
 * typed text.
 */
#include "print_demo_job.h"

#include "printing/hex_text.h"
#include "printing/typed_text_error.h"

namespace k40::printing {
namespace {

void append(std::vector<uint8_t>& out, const uint8_t* bytes, int32_t count) {
    // The limit is tested before the insert, so a total of exactly 9999 bytes passes and one more
    // throws.
    if (out.size() + static_cast<size_t>(count) > kMaxPrintBytes) {
        throw TypedTextError();
    }
    out.insert(out.end(), bytes, bytes + count);
}

}  // namespace

std::vector<uint8_t> assemble_print_rows(std::span<const PrintRow> rows) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> work(kMaxConversionBytes);
    for (const PrintRow& row : rows) {
        append(out, work.data(), hex_text_to_bytes(row.command, work.data(), work.size()));
        append(out, work.data(), convert_print_data(row.mode, row.data, work.data(), work.size()));
    }
    return out;
}

std::string with_crlf_line_breaks(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool escaped_break = text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n';
        if (text[i] == '\n' || escaped_break) {
            // A line feed that already follows a carriage return gets no second one, so CR LF text
            // passes through unchanged.
            if (out.empty() || out.back() != '\r') {
                out += '\r';
            }
            out += '\n';
            i += escaped_break ? 1 : 0;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace k40::printing
