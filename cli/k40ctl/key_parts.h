// Reading the two key parts for k40ctl: from a file (or the standard input), or from prompts
// without echo, each typed twice. Never from the command line, never shown.
#pragma once

#include <string>

namespace k40::cli {

/// The two key parts as 32 hexadecimal digits each; wiped when destroyed.
struct KeyParts {
    std::string part1;
    std::string part2;
    KeyParts() = default;
    ~KeyParts();
    KeyParts(const KeyParts&) = delete;
    KeyParts& operator=(const KeyParts&) = delete;
};

/// Reads the parts from @p file ("-": the standard input; two lines, Part1 then Part2), or, with
/// an empty @p file, from two prompts without echo on the terminal, each typed twice and compared
/// ("Key not meet"). Checks both with the page's rule. @p label is "IPEK" or "BDK".
/// @return an exit code; on failure the reason is on the error stream.
int read_key_parts(const std::string& file, const std::string& label, KeyParts& parts);

}  // namespace k40::cli
