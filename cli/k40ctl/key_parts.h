// Reading the two key parts for k40ctl: from a file (or the standard input), or from prompts
// without echo, each typed twice. Never from the command line, never shown. The parts are read
// straight into locked memory that is wiped when the parts are destroyed, and the process is made
// undumpable before the first byte is read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "crypto/secure_memory.h"

namespace k40::cli {

/// The two key parts as read (32 hexadecimal digits each once checked).
class KeyParts {
  public:
    /// Room for a line; a longer line is refused by the check of its length.
    static constexpr size_t kLineCapacity = 256;

    KeyParts();
    KeyParts(const KeyParts&) = delete;
    KeyParts& operator=(const KeyParts&) = delete;

    std::string_view part1() const { return line(0); }
    std::string_view part2() const { return line(1); }

    /// Line @p index: 0 and 1 the parts, 2 the second entry of a typed part.
    std::string_view line(int index) const;
    /// Reads line @p index from @p fd. @return 1 read; 0 the input ended before it; -1 read error.
    int readLine(int index, int fd);
    /// Wipes line @p index.
    void wipeLine(int index);

  private:
    crypto::SecureBuffer buffer_;
    size_t length_[3] = {};
};

/// Reads the parts from @p file ("-": the standard input; two lines, Part1 then Part2), or, with
/// an empty @p file, from two prompts without echo on the terminal, each typed twice: each entry
/// is checked as it is typed and asked again when mistyped (a part that breaks the page's rule,
/// or a Verify that does not match: "Key not meet"). Checks both with the page's rule. @p label
/// is "IPEK" or "BDK".
/// @return an exit code; on failure the reason is on the error stream ("cannot read FILE", exit
///         3, for a file that cannot be opened or read, a folder among them).
int read_key_parts(const std::string& file, const std::string& label, KeyParts& parts);

}  // namespace k40::cli
