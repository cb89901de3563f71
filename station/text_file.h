// A small text file the station reads whole (a job file, a run list, a serials file), with a
// limit checked while reading, so that a huge file (or one that never ends) costs no more than it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace k40::station {

/// Reads @p path into @p text. @return "" when read; files::read_problem's words when it cannot
/// be opened; "larger than <limit> bytes" when it holds more than @p limit bytes (@p text is then
/// empty).
std::string read_text_file(const std::string& path, size_t limit, std::string& text);

/// The lines of @p text, without their "\n" or "\r\n" (a last line without one counts too).
std::vector<std::string> text_lines(const std::string& text);

}  // namespace k40::station
