/*
 * Writes the bytes unchanged; the flush comes first in the result, so it runs even after a short
 * write.
 */
#include "trace/text_stream.h"

namespace k40::trace {

bool write_text(std::FILE* stream, std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && written;
}

}  // namespace k40::trace
