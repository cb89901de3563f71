// The two key parts as a key file gives them (k40ctl dukpt inject --key-file, a station job's
// key-file) or as they are typed: read straight into locked memory that is wiped when the parts
// are destroyed. The process is made undumpable before the first byte is read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "crypto/secure_memory.h"

namespace k40::keys {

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

    /// Line @p index: 0 and 1 the parts, 2 a scratch line (the second entry of a typed part).
    std::string_view line(int index) const;
    /// Reads line @p index from @p fd byte by byte (nothing after its line feed is taken); a CR
    /// and blanks at its end are dropped. @return 1 read; 0 the input ended before it; -1 read
    /// error.
    int readLine(int index, int fd);
    /// Line @p index becomes @p text (cut at kLineCapacity); @p text may lie in line 2.
    void setLine(int index, std::string_view text);
    /// Wipes line @p index.
    void wipeLine(int index);

  private:
    crypto::SecureBuffer buffer_;
    size_t length_[3] = {};
};

/// How reading a key file ended.
struct KeyFileRead {
    bool unreadable = false;  ///< the file could not be opened or read (a folder among them)
    std::string problem;      ///< "" when both parts were read and are 32 hexadecimal digits
};

/// Reads Part1 and Part2, the first two lines of @p file ("-": the standard input), and checks
/// them with the page's rule. The problem: "cannot read <file>", or key_part_message of the
/// first part that breaks the rule.
KeyFileRead read_key_file(const std::string& file, KeyParts& parts);

/// Why @p file may not hold key parts in clear: "" when no one but its owner can read or write
/// it; else "<file> can be read or written by others: make it private with chmod 600 <file>".
/// Always "" on Windows (no mode bits).
std::string key_file_access_problem(const std::string& file);

/// read_key_file of a file that must be private (key_file_access_problem first): a station's
/// key files, read by every printer of a run.
KeyFileRead read_private_key_file(const std::string& file, KeyParts& parts);

/// "" when both parts are 32 hexadecimal digits; else key_part_message("Part1") or ("Part2").
std::string key_parts_problem(const KeyParts& parts);

}  // namespace k40::keys
