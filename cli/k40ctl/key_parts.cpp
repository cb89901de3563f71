#include "key_parts.h"

#include <fstream>
#include <iostream>

#include "context.h"
#include "crypto/secure_wipe.h"
#include "exit_codes.h"
#include "keys/dukpt_page_rules.h"
#include "terminal.h"

namespace k40::cli {
namespace {

void wipe(std::string& text) {
    crypto::secure_wipe(text.data(), text.size());
    text.clear();
}

void trim_line_end(std::string& line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
        line.pop_back();
    }
}

// One line from the terminal with echo off; echo is restored on every path.
bool read_hidden(const std::string& prompt, std::string& line) {
    std::cerr << prompt << std::flush;
    const bool ok = read_line_without_echo(line);
    std::cerr << "\n";
    trim_line_end(line);
    return ok;
}

int prompt_part(const std::string& name, std::string& part) {
    std::string again;
    if (!read_hidden(name + " key: ", part) || !read_hidden(name + " verify: ", again)) {
        Context::complain("no key part entered");
        return kExitUsage;
    }
    const bool same = part == again;
    wipe(again);
    if (!same) {
        Context::complain("Key not meet");
        return kExitUsage;
    }
    return kExitOk;
}

int read_file_parts(const std::string& file, KeyParts& parts) {
    std::ifstream in;
    std::istream* source = &std::cin;
    if (file != "-") {
        in.open(file);
        if (!in) {
            Context::complain("cannot read " + file);
            return kExitFile;
        }
        source = &in;
    }
    std::getline(*source, parts.part1);
    std::getline(*source, parts.part2);
    trim_line_end(parts.part1);
    trim_line_end(parts.part2);
    return kExitOk;
}

}  // namespace

KeyParts::~KeyParts() {
    wipe(part1);
    wipe(part2);
}

int read_key_parts(const std::string& file, const std::string& label, KeyParts& parts) {
    int code = kExitOk;
    if (!file.empty()) {
        code = read_file_parts(file, parts);
    } else if (!stdin_is_terminal()) {
        Context::complain(
            "the key parts come from --key-file FILE (- for the standard input) or, "
            "on a terminal, from prompts; never from the command line");
        return kExitUsage;
    } else {
        code = prompt_part(label + "(Part1)", parts.part1);
        if (code == kExitOk) {
            code = prompt_part(label + "(Part2)", parts.part2);
        }
    }
    if (code != kExitOk) {
        return code;
    }
    for (const auto& [text, name] :
         {std::pair{&parts.part1, "Part1"}, std::pair{&parts.part2, "Part2"}}) {
        if (!keys::is_hex_key_text(*text)) {
            Context::complain(keys::key_part_message(name));
            return kExitUsage;
        }
    }
    return kExitOk;
}

}  // namespace k40::cli
