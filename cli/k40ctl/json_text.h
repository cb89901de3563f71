// Quoting text for the JSON output of k40ctl.
#pragma once

#include <string>

namespace k40::cli {

/// @return @p text as a JSON string literal, quotes included; control characters escaped.
std::string json_string(const std::string& text);

}  // namespace k40::cli
