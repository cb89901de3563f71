// Reader for test vector files: sections of "Key = value" lines, one set per section.
//
//   # comment (the source of the vectors)
//   [name of the set]
//   Command = 48
//   Wire = C0 48 30 ...
//
// Values are kept as text; hex() turns one into bytes (blanks ignored).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace k40::test {

struct VecSet {
    std::string name;
    std::map<std::string, std::string> values;

    bool has(const std::string& key) const { return values.count(key) != 0; }
    const std::string& text(const std::string& key) const;
    std::vector<uint8_t> hex(const std::string& key) const;
};

/// Reads every set of @p path (relative names are looked up in the test data folder).
std::vector<VecSet> read_vec_file(const std::string& path);

/// The test data folder.
std::string data_path(const std::string& name);

/// Hex digits to bytes, blanks ignored; malformed text fails the running test.
std::vector<uint8_t> from_hex(const std::string& text);

/// Bytes as upper-case hex separated by blanks, for readable failure messages.
std::string to_hex(const std::vector<uint8_t>& bytes);

}  // namespace k40::test
