// The C runtime's text mode turns every LF into CR LF, also the LF of a CR LF already there; for a
// text-mode stream the text is therefore given its CR LF line ends here and written in binary
// mode.
#include <fcntl.h>
#include <io.h>

#include "trace/text_stream.h"

namespace k40::trace {

bool write_text(std::FILE* stream, std::string_view text) {
    std::fflush(stream);
    const int fd = _fileno(stream);
    const int mode = fd >= 0 ? _setmode(fd, _O_BINARY) : -1;
    // A stream opened in binary mode gets the bytes as they are.
    const bool textMode = mode != -1 && (mode & _O_TEXT) != 0;
    const std::string lines = textMode ? crlf_line_ends(text) : std::string(text);
    const bool written = std::fwrite(lines.data(), 1, lines.size(), stream) == lines.size();
    const bool flushed = std::fflush(stream) == 0;
    if (mode != -1) {
        _setmode(fd, mode);
    }
    return written && flushed;
}

}  // namespace k40::trace
