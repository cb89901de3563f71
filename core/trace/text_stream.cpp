/*
 * Finds bare LFs by looking one character back in the input: "a\nb\r\n" becomes "a\r\nb\r\n".
 */
#include "trace/text_stream.h"

namespace k40::trace {

std::string crlf_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += text[i];
    }
    return out;
}

}  // namespace k40::trace
