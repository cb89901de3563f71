/*
 * Reads a small file whole into memory under a byte limit, and cuts a text already in memory into
 * its lines.
 */
#include "text_file.h"

#include <cstdint>

#include "files/file_io.h"

namespace k40::station {

std::string read_text_file(const std::string& path, size_t limit, std::string& text) {
    text.clear();
    const int fd = files::open_file(path, files::OpenMode::Read);
    if (fd < 0) {
        return files::read_problem(path);
    }
    std::string problem;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        // The size of text is also the file offset, since each byte read is appended: after one
        // full chunk the next read starts at 65536.
        const size_t read = files::read_at(fd, reinterpret_cast<uint8_t*>(chunk.data()),
                                           chunk.size(), static_cast<int64_t>(text.size()));
        if (read == 0) {
            break;
        }
        // Checked before the append, so text never grows past the limit; a file of exactly limit
        // bytes is still accepted.
        if (text.size() + read > limit) {
            problem = "larger than " + std::to_string(limit) + " bytes";
            text.clear();
            break;
        }
        text.append(chunk.data(), read);
    }
    files::close_file(fd);
    return problem;
}

// "a\n\nb\n" gives "a", "" and "b": the loop stops at the end of the text, so a final "\n" adds no
// empty line.
std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) {
            end = text.size();
        }
        // Without end > start, an empty line would look at the byte before it, which for the first
        // line lies outside the text.
        if (end > start && text[end - 1] == '\r') {
            --end;
        }
        lines.push_back(text.substr(start, end - start));
        start = next;
    }
    return lines;
}

}  // namespace k40::station
