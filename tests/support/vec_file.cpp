#include "vec_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "printing/hex_pairs.h"
#include "printing/typed_text_error.h"

namespace k40::test {

namespace {
std::string trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r");
    const size_t last = s.find_last_not_of(" \t\r");
    return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}
}  // namespace

const std::string& VecSet::text(const std::string& key) const {
    static const std::string empty;
    const auto it = values.find(key);
    EXPECT_NE(it, values.end()) << "set [" << name << "] has no " << key;
    return it == values.end() ? empty : it->second;
}

std::vector<uint8_t> VecSet::hex(const std::string& key) const {
    return from_hex(text(key));
}

std::string data_path(const std::string& name) {
    return name.empty() || name[0] == '/' ? name : std::string(K40_TEST_DATA_DIR) + "/" + name;
}

std::vector<VecSet> read_vec_file(const std::string& path) {
    std::ifstream in(data_path(path));
    EXPECT_TRUE(in.good()) << "cannot read " << data_path(path);
    std::vector<VecSet> sets;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            sets.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || sets.empty()) {
            ADD_FAILURE() << "malformed line in " << path << ": " << line;
            continue;
        }
        sets.back().values[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return sets;
}

std::vector<uint8_t> from_hex(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c != ' ' && c != '\t') {
            digits += c;
        }
    }
    std::vector<uint8_t> bytes(digits.size() / 2);
    try {
        if (digits.size() % 2 != 0) {
            throw printing::TypedTextError();
        }
        printing::hex_pairs_to_bytes(static_cast<int>(bytes.size()), digits, bytes.data());
    } catch (const printing::TypedTextError&) {
        ADD_FAILURE() << "not hex: " << text;
        return {};
    }
    return bytes;
}

std::string to_hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", b);
        out += buf;
    }
    return out;
}

}  // namespace k40::test
