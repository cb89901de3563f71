/*
 * Packs a payload into a wire frame and unpacks a received one, each within a single caller-owned
 * buffer. Encoding computes the check bytes, shifts the payload to make room for the header, then
 * escapes; decoding runs backwards, removing escapes before it looks at the length and checks.
 * Both sides share check_bytes, so they agree on its even and odd positions. build_frame prepares
 * the buffer and then calls the encoder.
 */
#include "protocol/frame_codec.h"

#include <cstring>

#include "trace/trace.h"

namespace k40::protocol {
namespace {

constexpr uint32_t kHeaderSize = 7;  // start, command, sequence, four length digits
// The seven header bytes, two check bytes and the end byte.
constexpr uint32_t kFrameOverhead = 10;

bool needs_escape(uint8_t byte) {
    return byte == kEscape || byte == kFrameStart || byte == kFrameEnd;
}

void check_bytes(const uint8_t* payload, uint32_t n, uint8_t& even, uint8_t& odd) {
    even = 0;
    odd = 0;
    for (uint32_t i = 0; i < n; ++i) {
        ((i & 1U) == 0 ? even : odd) ^= payload[i];
    }
}

}  // namespace

uint32_t corvane_cmd_encode(CmdFrame& frame) {
    uint8_t* buf = frame.data;
    const uint32_t n = frame.length;
    uint8_t even = 0;
    uint8_t odd = 0;
    check_bytes(buf, n, even, odd);

    std::memmove(buf + kHeaderSize, buf, n);
    buf[0] = kFrameStart;
    buf[1] = frame.command;
    buf[2] = frame.sequence;
    buf[3] = static_cast<uint8_t>(n / 1000 + '0');  // not reduced: 10000 gives ':'
    buf[4] = static_cast<uint8_t>((n % 1000) / 100 + '0');
    buf[5] = static_cast<uint8_t>((n % 100) / 10 + '0');
    buf[6] = static_cast<uint8_t>(n % 10 + '0');
    buf[kHeaderSize + n] = even;
    buf[kHeaderSize + n + 1] = odd;

    // Stuff positions 1 .. 8 + n: park the plain bytes at the end of the final size, then copy
    // them forward with escapes.
    const uint32_t plain = n + 8;
    uint32_t escapes = 0;
    for (uint32_t i = 1; i <= plain; ++i) {
        escapes += needs_escape(buf[i]) ? 1 : 0;
    }
    const uint32_t stuffed = plain + escapes;
    // Parking the bytes that many places ahead keeps the write position from overtaking the read
    // position, since each escape uses up one place of the gap. Payload 7D 01 has checks 7D and
    // 01: with a command and sequence that need no escape, 10 plain bytes and 2 escapes make 12
    // stuffed bytes, 14 on the wire.
    uint8_t* parked = buf + 1 + escapes;
    std::memmove(parked, buf + 1, plain);
    uint32_t out = 1;
    for (uint32_t i = 0; i < plain; ++i) {
        const uint8_t byte = parked[i];
        if (needs_escape(byte)) {
            buf[out++] = kEscape;
            buf[out++] = byte ^ 0x20;
        } else {
            buf[out++] = byte;
        }
    }
    buf[1 + stuffed] = kFrameEnd;
    return stuffed + 2;
}

uint32_t build_frame(uint8_t* buffer, uint8_t command, uint8_t sequence, const uint8_t* payload,
                     uint32_t length) {
    if (payload != buffer && length > 0) {
        std::memmove(buffer, payload, length);
    }
    // Cleared after the move, because the payload may already lie in this buffer and would
    // otherwise be wiped before it is copied.
    std::memset(buffer + length, 0, kFrameBufferSize - length);
    CmdFrame frame{command, sequence, buffer, length};
    return corvane_cmd_encode(frame);
}

int32_t corvane_cmd_decode_and_check(uint32_t count, uint8_t* bytes, CmdFrame& out) {
    out = CmdFrame{};
    uint32_t decoded = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (bytes[i] != kEscape) {
            // decoded never exceeds i, so writing in place cannot destroy unread bytes.
            bytes[decoded++] = bytes[i];
        } else if (i + 1 < count) {
            bytes[decoded++] = bytes[++i] ^ 0x20;
        } else {
            return -4;  // the block ends inside an escape: no byte to take
        }
    }
    if (decoded > 1) {
        out.command = bytes[1];
    }
    if (decoded > 2) {
        out.sequence = bytes[2];
    }
    int32_t length = 0;
    for (uint32_t i = 3; i < 7; ++i) {
        if (i >= decoded || bytes[i] < '0' || bytes[i] > '9') {
            trace::trace_err_printf("CalcLen=%d,decodLen=%d\r\n", -1, static_cast<int>(decoded));
            return -4;
        }
        length = length * 10 + (bytes[i] - '0');
    }
    // The size test comes first, as the unsigned subtraction would wrap below 10; 12 unstuffed
    // bytes must state length 2.
    if (decoded < kFrameOverhead || static_cast<uint32_t>(length) != decoded - kFrameOverhead) {
        trace::trace_err_printf("CalcLen=%d,decodLen=%d\r\n", length, static_cast<int>(decoded));
        return -4;
    }
    const uint32_t n = static_cast<uint32_t>(length);
    uint8_t even = 0;
    uint8_t odd = 0;
    check_bytes(bytes + kHeaderSize, n, even, odd);
    if (even != bytes[n + 7] || odd != bytes[n + 8]) {
        return -3;
    }
    // Source and target overlap once n exceeds 7, hence memmove.
    std::memmove(bytes, bytes + kHeaderSize, n);
    out.data = bytes;
    out.length = n;
    return 0;
}

}  // namespace k40::protocol
