// The Print Demo job's rules that hold without a window, shared by the Print Demo page and
// k40ctl print.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "printing/print_conversion.h"

// The print rows of the Print Demo page and of `k40ctl print`: each row a command as hexadecimal
// text and data converted by its mode, joined in row order into the bytes of one print.

namespace k40::printing {

struct PrintRow {
    std::string command;  ///< hexadecimal text; empty adds nothing
    std::string data;     ///< converted by mode; empty adds nothing
    PrintConvertMode mode = PrintConvertMode::NoConvert;
};

/// Most bytes one print carries (one data frame).
inline constexpr size_t kMaxPrintBytes = 9999;
/// Most bytes one conversion gives.
inline constexpr size_t kMaxConversionBytes = 10000;

/// Converts every row, command first, then data, and joins the bytes in row order.
/// @throws TypedTextError when any text is malformed or the bytes exceed kMaxPrintBytes; then
///         nothing of the print may be sent.
std::vector<uint8_t> assemble_print_rows(std::span<const PrintRow> rows);

/// A text for the NoConvert mode typed on one line: each line break (a line feed, or the two
/// characters backslash and n) becomes carriage return and line feed, as the window's multi-line
/// edit holds it.
std::string with_crlf_line_breaks(const std::string& text);

}  // namespace k40::printing
