/*
 * Runs the blocking exchanges with the printer: purge old bytes, send a short message or a
 * numbered frame, then read and judge the reply. k40_print_text sets a data transaction between an
 * ENQ and an EOT, while k40_read_msr waits for a receipt and then passes the payload of the card
 * data frame to parse_track_records. The scanning and parsing functions work on bytes alone and
 * touch no port. dataSeq, cardSeq and exchangeBuffer carry over between calls, so overlapping
 * exchanges would mix up their numbers and replies.
 */
#include "protocol/transactions.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "trace/trace.h"

namespace k40::protocol {

// The module name this file's trace lines carry, as they always have.
constexpr const char* kTraceModule = "K40_protocol.cpp";
namespace {

using serial::com_purge;
using serial::com_read;
using serial::INVALID_PORT;

constexpr uint32_t kDoneReadSize = 200;

int64_t tick_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void purge_if_open(PortHandle port) {
    if (port != INVALID_PORT) {
        com_purge(port);
    }
}

// ENQ and EOT: the same handshake with a different code.
int32_t handshake(PortHandle port, uint8_t code) {
    // The reset comes before the port check and the reply, so the next data frame is numbered '0'
    // even when this handshake fails.
    dataSeq = 0;
    if (port != INVALID_PORT) {
        com_purge(port);
        const uint8_t message[3] = {kFrameStart, code, kFrameEnd};
        send_if_open(port, message, sizeof message);
    }
    const int32_t n = com_read(port, exchangeBuffer.data(), kExchangeBufferSize, kHandshakeWaitMs);
    if (n < 1) {
        return -1;
    }
    return begins_with_short_message(exchangeBuffer.data(), n, code::kAck) ? 0 : -1;
}

// Reads until a whole done message arrives; complete other messages make it read again.
int32_t wait_done(PortHandle port, uint8_t* reply, uint8_t* status) {
    // Each pass gets a fresh kDoneWaitMs, so the total wait has no fixed limit while complete
    // other messages keep coming. Silence or a read error gives a count below 1, which the scan
    // turns into -1 and this loop into -6.
    for (;;) {
        std::memset(reply, 0, 8);
        const int32_t n = com_read(port, reply, kDoneReadSize, kDoneWaitMs);
        const int32_t scan = scan_done_reply(n, reply, status);
        if (scan != 1) {
            return scan == 0 ? 0 : -6;
        }
    }
}

bool is_digit(uint8_t c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool begins_with_short_message(const uint8_t* reply, int32_t count, uint8_t code,
                               bool zero_required) {
    const uint8_t with_zero[4] = {0x00, kFrameStart, code, kFrameEnd};
    if (count >= 4 && std::memcmp(reply, with_zero, 4) == 0) {
        return true;
    }
    // Skipping the first array byte drops the leading 00, so one array serves both forms: the
    // three bytes C0 06 C1 are too few for the test above and match here.
    return !zero_required && count >= 3 && std::memcmp(reply, with_zero + 1, 3) == 0;
}

void send_if_open(PortHandle port, const uint8_t* bytes, uint32_t count) {
    if (port != INVALID_PORT && count != 0) {
        serial::com_write(port, bytes, count);
    }
}

// A frame is receipted with the EOT code, unlike a handshake, which is answered with ACK.
bool is_frame_receipt(const uint8_t* reply, int32_t count) {
    return begins_with_short_message(reply, count, code::kEot);
}

int32_t k40_enq_trans(PortHandle port) {
    return handshake(port, code::kEnq);
}

int32_t k40_eot_trans(PortHandle port) {
    return handshake(port, code::kEot);
}

int32_t k40_print_text_trans(uint32_t length, const uint8_t* payload, PortHandle port, bool advance,
                             uint8_t* done_status) {
    if (length > kMaxBlockPayload || (payload == nullptr && length > 0)) {
        return kPayloadTooLong;
    }
    purge_if_open(port);
    // Frame '9' leaves dataSeq at 10, and the wrap to 0 happens only here, on the next call. The
    // digit added to '0' below therefore stays within '0' to '9'.
    if (dataSeq == 10) {
        dataSeq = 0;
    }
    const int seq = dataSeq;
    std::vector<uint8_t> frame(kFrameBufferSize);
    const uint32_t count =
        build_frame(frame.data(), command::kData, static_cast<uint8_t>('0' + seq), payload, length);
    // The counter moves before the send, so a frame that gets no receipt still uses up its number.
    // Without advance the next call sends the same digit again, unless a handshake resets it.
    if (advance) {
        dataSeq = seq + 1;
    }
    const int64_t t0 = tick_ms();
    send_if_open(port, frame.data(), count);
    const int64_t t1 = tick_ms();

    uint8_t reply[kReplyBufferSize] = {};
    const int32_t n = com_read(port, reply, 6, kReceiptWaitMs);
    const int64_t t2 = tick_ms();
    if (n < 1 || !is_frame_receipt(reply, n)) {
        trace::trace_printf("%d:%s,%d,tick,send_take,recv_take(%d,%d)\n", TRACE_AT(kTraceModule),
                            static_cast<int>(t1 - t0), static_cast<int>(t2 - t1));
        return -5;
    }
    return wait_done(port, reply, done_status);
}

int32_t k40_print_text(uint32_t length, const uint8_t* payload, PortHandle port) {
    if (length > kMaxPayload) {
        return -9;
    }
    if (k40_enq_trans(port) != 0) {
        return -2;
    }
    // The result is kept until after the EOT, so a failed data transaction still closes the
    // exchange. When the EOT fails as well, its -6 hides the data failure.
    const int32_t data = k40_print_text_trans(length, payload, port, true);
    if (k40_eot_trans(port) != 0) {
        return -6;
    }
    return data != 0 ? -9 : 0;
}

std::string no_reply_text(uint32_t wait_ms) {
    return "no reply within " + std::to_string((wait_ms + 999) / 1000) +
           " s: is the printer on, and set to the port's rate?";
}

std::string print_failure_hint(int32_t result) {
    return result == -2 ? no_reply_text(kHandshakeWaitMs) : std::string();
}

int32_t k40_read_msr(MsrTrackResult& result) {
    // The port is loaded once, so a change of sharedPort during the read cannot spread the
    // exchange over two ports.
    const PortHandle port = serial::sharedPort.load();
    purge_if_open(port);
    const int seq = cardSeq == 10 ? 0 : cardSeq;
    cardSeq = seq + 1;
    std::vector<uint8_t> frame(kFrameBufferSize);
    static const uint8_t kRawRead[2] = {'2', '0'};
    const uint32_t count =
        build_frame(frame.data(), command::kCardRead, static_cast<uint8_t>('0' + seq), kRawRead, 2);
    send_if_open(port, frame.data(), count);

    uint8_t reply[kReplyBufferSize] = {};
    int32_t n = com_read(port, reply, 6, kCardReceiptWaitMs);
    if (n < 1 || !is_frame_receipt(reply, n)) {
        return -5;
    }
    std::memset(reply, 0, 8);
    n = com_read(port, reply, kReplyBufferSize, kCardDataWaitMs);
    if (n < 1 || find_nak(reply, n) >= 0) {
        return -63;
    }
    CmdFrame decoded;
    if (corvane_cmd_decode_and_check(static_cast<uint32_t>(n), reply, decoded) != 0) {
        return -7;
    }
    return parse_track_records(decoded.data, decoded.length, result) == 0 ? 0 : -7;
}

int32_t scan_done_reply(int32_t count, const uint8_t* reply, uint8_t* status) {
    if (count < 1) {
        return -1;
    }
    bool inside = false;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t byte = reply[i];
        // Bytes inside another message are skipped up to its end byte, so a done code in there is
        // not taken for a done message. For C0 06 C1 C0 03 30 C1 the first three bytes are
        // skipped, the match comes at index 3 and the status is 30. A message cut off by the end
        // of the read leaves inside set and gives -1.
        if (inside) {
            inside = byte != kFrameEnd;
        } else if (byte == 0x00 || byte == 0x0D || byte == 0x0A) {
            continue;
        } else if (byte == kFrameStart) {
            if (i + 3 < count && reply[i + 1] == code::kDone && reply[i + 3] == kFrameEnd) {
                if (status != nullptr) {
                    *status = reply[i + 2];
                }
                return 0;
            }
            inside = true;
        } else {
            return -1;
        }
    }
    return inside ? -1 : 1;
}

int32_t find_nak(const uint8_t* reply, int32_t count) {
    for (int32_t i = 0; i + 2 < count; ++i) {
        if (reply[i] == kFrameStart && reply[i + 1] == code::kNak && reply[i + 2] == kFrameEnd) {
            return i;
        }
    }
    return -1;
}

int32_t parse_track_records(const uint8_t* payload, uint32_t length, MsrTrackResult& result) {
    // Bytes of FF make each trackLength -1, so a track without a record reads as absent. An empty
    // payload returns 0 with all three absent; an error further on leaves the tracks already
    // parsed in place.
    std::memset(&result, 0xFF, sizeof result);
    uint32_t pos = 0;
    while (pos < length) {
        const uint8_t number = payload[pos];
        if (number < '1' || number > '3') {
            return -5;
        }
        if (length - pos < 5) {
            return -6;  // the length field is cut short: its missing digits are no digits
        }
        uint32_t record = 0;
        for (uint32_t i = pos + 1; i < pos + 5; ++i) {
            if (!is_digit(payload[i])) {
                return -6;
            }
            record = record * 10 + (payload[i] - '0');
        }
        // At least five bytes remain at this point, so the unsigned subtraction cannot wrap below
        // zero.
        if (record > length - pos - 5 || record > kTrackBufferSize) {
            return -7;
        }
        const int track = number - '1';
        std::memcpy(result.track[track], payload + pos + 5, record);
        result.trackLength[track] = static_cast<int32_t>(record);
        // For the payload 20003ABC the record length is 3, ABC goes to index 1, and pos becomes 8,
        // which ends the loop. A second record with the same number overwrites the first one's
        // length and leading bytes.
        pos += 5 + record;
    }
    return 0;
}

}  // namespace k40::protocol
