/*
 * Turns a text file into the ordered serials of a run, stopping at the first bad line. Each line
 * is trimmed, judged by serial_problem and looked up among the earlier ones before it is kept.
 * Serials read before a bad line stay in the result, so a caller must look at error before using
 * them.
 */
#include "run_list.h"

#include <unordered_map>

#include "printer_serial.h"
#include "text_file.h"

namespace k40::station {

std::string trim_blanks(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return "";
    }
    // A character that is no blank exists here, so the search from the end finds one: " A1 " gives
    // start 1 and last 2, so 2 + 1 - 1 = 2 characters.
    return text.substr(start, text.find_last_not_of(" \t") + 1 - start);
}

RunListLoad load_run_list(const std::string& path) {
    RunListLoad load;
    std::string text;
    if (std::string problem = read_text_file(path, kMaxListFileBytes, text); !problem.empty()) {
        load.error = path + ": " + problem;
        return load;
    }
    std::unordered_map<std::string, size_t> lineOf;
    const std::vector<std::string> lines = text_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string serial = trim_blanks(lines[i]);
        if (serial.empty()) {
            continue;
        }
        const std::string at = path + ":" + std::to_string(i + 1) + ": ";
        if (std::string problem = serial_problem(serial); !problem.empty()) {
            load.error = at + problem;
            return load;
        }
        if (const auto earlier = lineOf.find(serial); earlier != lineOf.end()) {
            load.error =
                at + serial + " is listed twice (first on line " + std::to_string(earlier->second) + ")";
            return load;
        }
        // Counted from 1, like the number in the message.
        lineOf.emplace(serial, i + 1);
        load.serials.push_back(serial);
    }
    if (load.serials.empty()) {
        load.error = path + ": no serial number in the run list";
    }
    return load;
}

}  // namespace k40::station
