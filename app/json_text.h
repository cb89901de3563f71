// Quoting text for the JSON and CSV outputs of k40ctl, the key ledger and the station's report.
#pragma once

#include <string>

namespace k40::app {

/// @return @p text as a JSON string literal, quotes included; control characters (and DEL)
///         escaped as \uXXXX, UTF-8 passed as it is.
std::string json_string(const std::string& text);

/// @return @p text as one CSV field (RFC 4180): quoted, with its quotes doubled, when it holds a
///         comma, a quote or a line break, or begins or ends with a space; else as it is.
std::string csv_field(const std::string& text);

}  // namespace k40::app
