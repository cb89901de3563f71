/*
 * Reads two key parts into one secure buffer of three fixed slots and reports the first thing
 * wrong with them. Reading a private file checks its mode bits first, then takes the ordinary
 * path: dumps are forbidden, two lines are read, and both are checked. Views handed out point into
 * the buffer, so they follow later changes to their slot.
 */
#include "key_file.h"

#include <cstring>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "crypto/secure_wipe.h"
#include "dukpt_entries.h"
#include "files/file_io.h"
#include "keys/key_check_values.h"

namespace k40::keys {
namespace {

constexpr int kKeyLines = 3;
constexpr int kStandardInput = 0;  // the descriptor of the standard input on every system

}  // namespace

// One block of 3 * 256 = 768 bytes; slot 1 starts at byte 256 and slot 2 at byte 512.
KeyParts::KeyParts() : buffer_(kKeyLines * kLineCapacity) {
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
    // Bytes past the capacity are counted but not stored; reading on to the line feed makes the
    // next call start at the next line.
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
    // The count may exceed the slot, so it is capped before it serves as an index below.
    length = length < kLineCapacity ? length : kLineCapacity;
    while (length > 0 && (out[length - 1] == '\r' || out[length - 1] == ' ')) {
        --length;
    }
    length_[index] = length;
    // An empty line ended by a line feed counts as read, as does a last line without one.
    return any || got == 1 ? 1 : 0;
}

void KeyParts::setLine(int index, std::string_view text) {
    char* out = reinterpret_cast<char*>(buffer_.data()) + index * kLineCapacity;
    const size_t length = text.size() < kLineCapacity ? text.size() : kLineCapacity;
    std::memmove(out, text.data(), length);
    length_[index] = length;
}

void KeyParts::wipeLine(int index) {
    // The whole slot is wiped, not just the current length, because a longer earlier text may
    // remain behind it.
    crypto::secure_wipe(buffer_.data() + index * kLineCapacity, kLineCapacity);
    length_[index] = 0;
}

std::string key_parts_problem(const KeyParts& parts) {
    for (const auto& [text, name] :
         {std::pair{parts.part1(), "Part1"}, std::pair{parts.part2(), "Part2"}}) {
        if (!is_hex_key_text(text)) {
            return key_part_message(name);
        }
    }
    return "";
}

// Byte by byte, so that a standard input read after the parts (serial numbers) stays unread.
KeyFileRead read_key_file(const std::string& file, KeyParts& parts) {
    crypto::forbid_process_dumps();
    const int fd = file == "-" ? kStandardInput : files::open_file(file, files::OpenMode::Read);
    bool failed = fd < 0;
    for (int index = 0; index < 2 && !failed; ++index) {
        // An input that ends early (0) is no read error: the part stays empty and the check below
        // names it.
        failed = parts.readLine(index, fd) < 0;
    }
    if (fd >= 0 && fd != kStandardInput) {
        files::close_file(fd);
    }
    if (failed) {
        return {true, "cannot read " + file};
    }
    return {false, key_parts_problem(parts)};
}

}  // namespace k40::keys

namespace k40::keys {

std::string key_file_access_problem(const std::string& file) {
#ifdef _WIN32
    (void)file;
    return "";
#else
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        return "";  // reading it says why it cannot be read
    }
    // Mode 0640 is refused for its group read bit and 0600 passes; execute bits are not looked at.
    if ((status.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) == 0) {
        return "";
    }
    return file + " can be read or written by others: make it private with chmod 600 " + file;
#endif
}

KeyFileRead read_private_key_file(const std::string& file, KeyParts& parts) {
    if (std::string problem = key_file_access_problem(file); !problem.empty()) {
        // The unreadable flag stays false, so callers can tell this refusal from a failed read.
        return {false, std::move(problem)};
    }
    return read_key_file(file, parts);
}

}  // namespace k40::keys
