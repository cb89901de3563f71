/*
 * Looks one key up by scanning the configuration file from the top. read_config_value opens the
 * file and passes it to read_config_stream, which takes it line by line through read_line and
 * read_entry until an entry matches or the file ends. A Reader carries the section state from line
 * to line, so the lines must come in file order. Without a match its result tells whether the
 * section was seen at all.
 */
#include "config_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config_file.h"
#include "trace/trace.h"

namespace k40::app {
namespace {

using trace::trace_err_printf;

// The file and the path that was tried last.
struct ConfigFile {
    // Owned by the caller, who closes it; null when neither place opened, and path then names the
    // fallback for the message.
    std::FILE* file = nullptr;
    std::string path;
};

ConfigFile find_config_file(bool& home_set) {
    ConfigFile found{std::fopen(kConfigFileName, "r"), kConfigFileName};
    const char* home = std::getenv("HOME");
    home_set = home != nullptr;
    if (found.file != nullptr) {
        return found;
    }
    found.path = detail::fallback_config_path(home);
    found.file = std::fopen(found.path.c_str(), "r");
    return found;
}

// Reads one line of at most kMaxConfigLine characters, as a text-mode read does: a carriage
// return before a line feed is dropped, the line feed is kept. @return false at the end.
bool read_line(std::FILE* file, std::string& line) {
    line.clear();
    // At the limit the loop stops without reading on: a line of 5000 characters comes back as
    // pieces of 4095 and 905, and each piece gets its own line number.
    while (line.size() < kMaxConfigLine) {
        int c = std::fgetc(file);
        if (c == EOF) {
            break;
        }
        if (c == '\r') {
            // One character of look-ahead: ungetc puts it back, so a lone carriage return stays in
            // the line and nothing after it is lost.
            const int next = std::fgetc(file);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, file);
            }
        }
        line += static_cast<char>(c);
        if (c == '\n') {
            break;
        }
    }
    return !line.empty();
}

std::string trimmed(std::string text) {
    trim_spaces(text.data());
    text.resize(std::strlen(text.c_str()));
    return text;
}

// A section header: @return true when it opens "GENERAL".
bool opens_section(const std::string& line, const std::string& path, int number) {
    std::string name = line.substr(1);
    const size_t close = name.find(']');
    // The missing bracket is only reported: "[GENERAL" still opens the section. "[ GENERAL ] x"
    // does too, as the text from "]" on is dropped.
    if (close == std::string::npos) {
        trace_err_printf("%s:%d sectionnames must be enclosed in '[' ']' \n", path.c_str(), number);
    } else {
        name.erase(close);
    }
    return trimmed(name) == kConfigSection;
}

struct Reader {
    const std::string& key;
    const std::string& path;
    bool inside = false;
    ConfigResult result = kConfigNoSection;
};

// One line. @return true when it holds the key (its value is in @p value).
bool read_entry(Reader& reader, const std::string& line, int number, std::string& value) {
    if (!line.empty() && line[0] == '[') {
        reader.inside = opens_section(line, reader.path, number);
        // Not set back later, so a following "[OTHER]" leaves this result; a second "[GENERAL]" is
        // searched as well.
        if (reader.inside) {
            reader.result = kConfigKeyNotInSection;
        }
        return false;
    }
    if (line.empty() || line[0] == ';' || !reader.inside) {
        return false;
    }
    const size_t equal = line.find('=');
    if (equal == std::string::npos) {
        if (line.find_first_not_of(" \t\r\n") != std::string::npos) {
            trace_err_printf("%s:%d keyword and value must be separated with '=' (%s)\n",
                             reader.path.c_str(), number, line.c_str());
        }
        return false;
    }
    if (trimmed(line.substr(0, equal)) != reader.key) {
        return false;
    }
    // Split at the first "=", so "a = b=c" gives "b=c"; the spaces go before the value is cut.
    value = trimmed(line.substr(equal + 1)).substr(0, kMaxConfigValue);
    return true;
}

}  // namespace

ConfigResult read_config_value(const std::string& key, std::string& value) {
    bool home_set = false;
    ConfigFile config = find_config_file(home_set);
    if (config.file == nullptr) {
        trace_err_printf("cannot read config-file (%s:[%s] %s)\n", config.path.c_str(),
                         kConfigSection, key.c_str());
        return home_set ? kConfigNoFileHome : kConfigNoFileNoHome;
    }
    const ConfigResult result = read_config_stream(config.file, config.path, key, value);
    std::fclose(config.file);
    return result;
}

ConfigResult read_config_stream(std::FILE* file, const std::string& path, const std::string& key,
                                std::string& value) {
    Reader reader{key, path};
    std::string line;
    for (int number = 1; read_line(file, line); ++number) {
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        if (read_entry(reader, line, number, value)) {
            return kConfigFound;
        }
    }
    return reader.result;
}

char* trim_spaces(char* text) {
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ') {
        text[--length] = '\0';
    }
    size_t first = 0;
    while (text[first] == ' ') {
        ++first;
    }
    // The + 1 moves the terminating null too; for a text of spaces only, length and first are both
    // 0 here.
    std::memmove(text, text + first, length - first + 1);
    return text;
}

}  // namespace k40::app
