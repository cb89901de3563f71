// Fuzz entry point: a text command reply payload through the word splitter.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "protocol/link_state.h"
#include "protocol/reply_words.h"
#include "quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace k40::protocol;
    k40::fuzz::silence_library();
    if (size > kExchangeBufferSize) {
        return 0;
    }
    exchangeBuffer.fill(0);
    std::memcpy(exchangeBuffer.data(), data, size);
    char* argv[kMaxCmdLineTokens + 1] = {};
    cmd_line_like_split(argv);
    return 0;
}
