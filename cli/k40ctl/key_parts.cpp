#include "key_parts.h"

#include <iostream>

#include "context.h"
#include "crypto/secure_wipe.h"
#include "dukpt_entries.h"
#include "exit_codes.h"
#include "key_file.h"
#include "keys/key_check_values.h"
#include "terminal.h"

namespace k40::cli {
namespace {

constexpr int kStandardInput = 0;  // the descriptor of the standard input on every system

// One line from the terminal with echo off; echo is restored on every path.
int read_hidden(const std::string& prompt, KeyParts& parts, int index) {
    int read = 0;
    {
        const EchoOff quiet;
        std::cerr << prompt << std::flush;
        read = parts.readLine(index, kStandardInput);
    }
    std::cerr << "\n";
    return read;
}

// One key part, typed twice. Each entry is checked as it is typed: a part that is not 32
// hexadecimal digits is asked again at once, and a Verify that does not match asks for the part
// again; only the end of the input gives up.
int prompt_part(const std::string& label, const std::string& name, KeyParts& parts, int index) {
    for (;;) {
        if (read_hidden(label + " key: ", parts, index) != 1) {
            Context::complain("no key part entered");
            return kExitUsage;
        }
        if (!keys::is_hex_key_text(parts.line(index))) {
            parts.wipeLine(index);
            Context::complain(keys::key_part_message(name));
            continue;
        }
        if (read_hidden(label + " verify: ", parts, 2) != 1) {
            Context::complain("no key part entered");
            return kExitUsage;
        }
        const bool same = parts.line(index) == parts.line(2);
        parts.wipeLine(2);
        if (same) {
            return kExitOk;
        }
        parts.wipeLine(index);
        Context::complain("Key not meet");
    }
}

}  // namespace

int read_key_parts(const std::string& file, const std::string& label, KeyParts& parts) {
    // Before the first byte of key material enters the process.
    crypto::forbid_process_dumps();
    if (!file.empty()) {
        const keys::KeyFileRead read = keys::read_key_file(file, parts);
        if (!read.problem.empty()) {
            Context::complain(read.problem);
            return read.unreadable ? kExitFile : kExitUsage;
        }
        return kExitOk;
    }
    if (!stdin_is_terminal()) {
        Context::complain(
            "the key parts come from --key-file FILE (- for the standard input) or, "
            "on a terminal, from prompts; never from the command line");
        return kExitUsage;
    }
    int code = prompt_part(label + "(Part1)", "Part1", parts, 0);
    if (code == kExitOk) {
        code = prompt_part(label + "(Part2)", "Part2", parts, 1);
    }
    if (code != kExitOk) {
        return code;
    }
    if (const std::string problem = keys::key_parts_problem(parts); !problem.empty()) {
        Context::complain(problem);
        return kExitUsage;
    }
    return kExitOk;
}

std::string check_value_lines(const KeyParts& parts, const std::string& label,
                              const std::string& ksn) {
    const keys::KeyCheckValues values = keys::key_check_values(
        parts.part1(), parts.part2(),
        label == "BDK" ? keys::KeyInputType::Bdk : keys::KeyInputType::Ipek, ksn);
    std::string text = label + "(Part1) KCV: " + values.part1 + "\n" + label +
                       "(Part2) KCV: " + values.part2 + "\n" + label + " KCV: " + values.key + "\n";
    if (!values.ipek.empty()) {
        text += "IPEK for KSN " + ksn + " KCV: " + values.ipek + "\n";
    }
    return text;
}

}  // namespace k40::cli
