// A program's output split into its lines, for tests that look at one line at a time.
#pragma once

#include <string>
#include <vector>

namespace k40::test {

/// The lines of @p text without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace k40::test
