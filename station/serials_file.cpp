/*
 * Reads port and serial pairs with the run list's size limit and trimming, stopping at the first
 * bad line. Unlike load_run_list, it takes a repeated serial, and a file of blank lines gives an
 * empty list without an error.
 */
#include "serials_file.h"

#include "printer_serial.h"
#include "run_list.h"
#include "text_file.h"

namespace k40::station {

SerialsLoad load_serials_file(const std::string& path) {
    SerialsLoad load;
    std::string text;
    if (std::string problem = read_text_file(path, kMaxListFileBytes, text); !problem.empty()) {
        load.error = path + ": " + problem;
        return load;
    }
    const std::vector<std::string> lines = text_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = trim_blanks(lines[i]);
        if (line.empty()) {
            continue;
        }
        const std::string at = path + ":" + std::to_string(i + 1) + ": ";
        const size_t blank = line.find_first_of(" \t");
        if (blank == std::string::npos) {
            load.error = at + "no serial number after the port " + line;
            return load;
        }
        // The line is already trimmed, so text follows the blank: "P1  A7" splits at 2 into "P1"
        // and "  A7", trimmed to "A7".
        PortSerial entry{line.substr(0, blank), trim_blanks(line.substr(blank))};
        if (std::string problem = serial_problem(entry.serial); !problem.empty()) {
            load.error = at + problem;
            return load;
        }
        load.serials.push_back(std::move(entry));
    }
    return load;
}

}  // namespace k40::station
