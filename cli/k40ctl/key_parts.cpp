#include "key_parts.h"

#include <iostream>

#include "context.h"
#include "crypto/secure_wipe.h"
#include "dukpt_job.h"
#include "exit_codes.h"
#include "files/file_io.h"
#include "terminal.h"

namespace k40::cli {
namespace {

constexpr int kLines = 3;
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

// Byte by byte, so that a standard input read after the parts (serial numbers) stays unread.
int read_file_parts(const std::string& file, KeyParts& parts) {
    const int fd = file == "-" ? kStandardInput : files::open_file(file, files::OpenMode::Read);
    bool failed = fd < 0;
    for (int index = 0; index < 2 && !failed; ++index) {
        failed = parts.readLine(index, fd) < 0;
    }
    if (fd >= 0 && fd != kStandardInput) {
        files::close_file(fd);
    }
    if (failed) {
        Context::complain("cannot read " + file);
        return kExitFile;
    }
    return kExitOk;
}

}  // namespace

KeyParts::KeyParts() : buffer_(kLines * kLineCapacity) {
    crypto::require_secure_memory(buffer_.data() != nullptr);
}

std::string_view KeyParts::line(int index) const {
    return {reinterpret_cast<const char*>(buffer_.data()) + index * kLineCapacity, length_[index]};
}

int KeyParts::readLine(int index, int fd) {
    char* out = reinterpret_cast<char*>(buffer_.data()) + index * kLineCapacity;
    size_t length = 0;
    char byte = 0;
    int got = 0;
    bool any = false;
    while ((got = files::read_byte(fd, byte)) == 1 && byte != '\n') {
        any = true;
        if (length < kLineCapacity) {
            out[length] = byte;
        }
        ++length;
    }
    if (got < 0) {
        return -1;
    }
    length = length < kLineCapacity ? length : kLineCapacity;
    while (length > 0 && (out[length - 1] == '\r' || out[length - 1] == ' ')) {
        --length;
    }
    length_[index] = length;
    return any || got == 1 ? 1 : 0;
}

void KeyParts::wipeLine(int index) {
    crypto::secure_wipe(buffer_.data() + index * kLineCapacity, kLineCapacity);
    length_[index] = 0;
}

int read_key_parts(const std::string& file, const std::string& label, KeyParts& parts) {
    // Before the first byte of key material enters the process.
    crypto::forbid_process_dumps();
    int code = kExitOk;
    if (!file.empty()) {
        code = read_file_parts(file, parts);
    } else if (!stdin_is_terminal()) {
        Context::complain(
            "the key parts come from --key-file FILE (- for the standard input) or, "
            "on a terminal, from prompts; never from the command line");
        return kExitUsage;
    } else {
        code = prompt_part(label + "(Part1)", "Part1", parts, 0);
        if (code == kExitOk) {
            code = prompt_part(label + "(Part2)", "Part2", parts, 1);
        }
    }
    if (code != kExitOk) {
        return code;
    }
    for (const auto& [text, name] :
         {std::pair{parts.part1(), "Part1"}, std::pair{parts.part2(), "Part2"}}) {
        if (!keys::is_hex_key_text(text)) {
            Context::complain(keys::key_part_message(name));
            return kExitUsage;
        }
    }
    return kExitOk;
}

}  // namespace k40::cli
