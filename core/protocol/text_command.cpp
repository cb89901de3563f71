/*
 * Runs one text exchange on the shared link state: cmdLineText is copied into exchangeBuffer and
 * framed there, and the reply overwrites it in the same buffer. The caller must fill cmdLineText
 * first and use the returned tokens before another exchange reuses the buffer.
 */
#include "protocol/text_command.h"

#include <cstring>

#include "protocol/reply_words.h"
#include "protocol/transactions.h"
#include "trace/trace.h"

namespace k40::protocol {

// The module name this file's trace lines carry, as they always have.
constexpr const char* kTraceModule = "cmdLineLikeHostOnly.cpp";

int32_t cmd_line_like_trans(serial::PortHandle port, char** argv) {
    if (port != serial::INVALID_PORT) {
        serial::com_purge(port);
    }
    exchangeBuffer.fill(0);
    // The sequence moves on before the send and is not put back when the exchange fails.
    const uint8_t seq = static_cast<uint8_t>(next_text_seq());
    const size_t length = strnlen(cmdLineText, kCmdLineTextSize - 1);
    std::memcpy(exchangeBuffer.data(), cmdLineText, length);
    const uint32_t count = build_frame(exchangeBuffer.data(), command::kText, seq,
                                       exchangeBuffer.data(), static_cast<uint32_t>(length));
    send_if_open(port, exchangeBuffer.data(), count);

    std::memset(exchangeBuffer.data(), 0, 8);
    const int32_t n =
        serial::com_read(port, exchangeBuffer.data(), kExchangeBufferSize, kTextReplyWaitMs);
    if (n < 1) {
        return -6;
    }
    CmdFrame reply;
    const int32_t decoded =
        corvane_cmd_decode_and_check(static_cast<uint32_t>(n), exchangeBuffer.data(), reply);
    if (decoded != 0) {
        trace::trace_err_printf("%d:%s,%d,error, CorvaneCmdDecodeAndCheck return %d\n",
                                TRACE_AT(kTraceModule), decoded);
        return -7;
    }
    if (reply.command != command::kText) {
        return -86;
    }
    // A full buffer has no room for the terminator; the split is bounded by the buffer anyway.
    if (reply.length < kExchangeBufferSize) {
        // The split runs from the start of the buffer to the first NUL; this one keeps it from
        // taking leftover bytes behind the reply as words.
        exchangeBuffer[reply.length] = 0;
    }
    return cmd_line_like_split(argv);
}

}  // namespace k40::protocol
