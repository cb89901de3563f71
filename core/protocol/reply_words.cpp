#include "protocol/reply_words.h"

#include <cstring>

#include "protocol/link_state.h"

namespace k40::protocol {
namespace {

bool is_separator(char c) {
    return c != '\0' && std::strchr(" \t\n\r,", c) != nullptr;
}

}  // namespace

int cmd_line_like_split(char** argv) {
    // The text is NUL-terminated by the caller; the last byte of the buffer bounds it anyway.
    char* text = reinterpret_cast<char*>(exchangeBuffer.data());
    char* const end = text + kExchangeBufferSize - 1;
    int count = 0;
    bool inside = false;
    for (char* p = text; p < end && *p != '\0'; ++p) {
        if (!inside) {
            if (is_separator(*p)) {
                continue;
            }
            if (count == kMaxCmdLineTokens) {
                return count;
            }
            argv[count++] = p;
            inside = true;
        } else if (is_separator(*p)) {
            *p = '\0';
            inside = false;
        }
    }
    return count;
}

}  // namespace k40::protocol
