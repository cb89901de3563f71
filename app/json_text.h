// Quoting text for the JSON and CSV outputs of k40ctl, the key ledger and the station's report.
#pragma once

#include <string>

namespace k40::app {

/// @return @p text as a JSON string literal, quotes included; control characters (and DEL)
///         escaped as \uXXXX, valid UTF-8 passed as it is, and each ill-formed part of the
///         UTF-8 (a stray byte, a cut, overlong or surrogate sequence) replaced by U+FFFD, so
///         that the document is always valid JSON (RFC 8259 requires UTF-8).
/// Thread safety: may be called from any thread.
std::string json_string(const std::string& text);

/// @return @p text as one CSV field (RFC 4180): a text that begins with '=', '+', '-' or '@',
///         which a spreadsheet would run as a formula, gets a leading apostrophe; then the field
///         is quoted, with its quotes doubled, when it holds a comma, a quote or a line break, or
///         begins or ends with a space; else it is as it is. Numbers are not given to it.
/// Thread safety: may be called from any thread.
std::string csv_field(const std::string& text);

}  // namespace k40::app
