/*
 * Runs two exchanges over the serial port: one puts an initial key into the device, the other
 * fetches an encrypted card read and decrypts it. Both purge the line, build the request in the
 * shared exchangeBuffer and read the reply into that same buffer, so a request is gone once its
 * reply is handled. A card reply then passes through the frame and header checks, the key
 * derivation from its KSN and the track decryption, and a failure at any step ends the decoding
 * with a negative code. Both take the initial key from generate_ikey, so a read decrypts only with
 * a task and type that yield the key the device holds.
 */
#include "keys/key_exchanges.h"

#include <cstring>

#include "crypto/des_cipher.h"
#include "crypto/dukpt_derivation.h"
#include "crypto/secure_wipe.h"
#include "keys/initial_key.h"
#include "protocol/frame_codec.h"
#include "protocol/transactions.h"
#include "trace/trace.h"

namespace k40::keys {

// The module name this file's trace lines carry, as they always have.
constexpr const char* kTraceModule = "MsrHostOnly.cpp";
namespace {

using protocol::exchangeBuffer;
using protocol::kExchangeBufferSize;

constexpr uint8_t kRecordHeader[3] = {0x01, 0x04, 0x00};
constexpr uint8_t kDukptRead[2] = {'3', '0'};

// Reply layout of a DUKPT card read: 02, a value up to 15, 04, the KSN, three tracks each behind
// its length byte, then the last four card digits, the cardholder name and the expiry date.
constexpr uint32_t kKsnOffset = 3;
// 3 + 10 = 13, the place of the first track's length byte and also the least payload length that
// holds the whole KSN.
constexpr uint32_t kFirstTrackOffset = kKsnOffset + kKsnSize;
constexpr uint32_t kLast4Size = 4;
constexpr uint32_t kNameSize = 26;
constexpr uint32_t kExpirySize = 4;
constexpr uint32_t kClearFieldsSize = kLast4Size + kNameSize + kExpirySize;

void purge_if_open(serial::PortHandle port) {
    if (port != serial::INVALID_PORT) {
        serial::com_purge(port);
    }
}

// The length test must stay ahead of the byte tests, which read up to data[3]. Byte 2 is not
// examined: 01 04 7F 00 is accepted, 01 04 00 01 gives kInjectRefused.
int32_t check_injection_reply(const protocol::CmdFrame& reply) {
    if (reply.command != protocol::command::kKeyReply) {
        return kInjectWrongCommand;
    }
    if (reply.length != 4) {
        return kInjectWrongLength;
    }
    if (reply.data[0] != 0x01) {
        return kInjectWrongByte0;
    }
    if (reply.data[1] != 0x04) {
        return kInjectWrongByte1;
    }
    return reply.data[3] == 0x00 ? 0 : kInjectRefused;
}

// Each test asks for the length before it touches its byte, so a payload of the single byte 02
// ends with kDecodeByte1 and nothing behind it is read.
int32_t check_read_header(const uint8_t* payload, uint32_t length) {
    if (length < 1 || payload[0] != 0x02) {
        return kDecodeByte0;
    }
    if (length < 2 || payload[1] > 15) {
        return kDecodeByte1;
    }
    if (length < 3 || payload[2] != 0x04) {
        return kDecodeByte2;
    }
    return 0;
}

int32_t length_not_met() {
    trace::trace_out_printf("%d:%s,%d,len not meet\r\n", TRACE_AT(kTraceModule));
    return kDecodeLengthMismatch;
}

// Decrypts the track whose length byte is at @p pos into track buffer @p t; moves @p pos past it.
int32_t decode_track(const uint8_t* payload, uint32_t length, uint32_t& pos, int t,
                     std::span<const uint8_t, 16> key, protocol::MsrTrackResult& result) {
    if (pos >= length) {
        return length_not_met();  // the payload ends before this track's length byte
    }
    const uint32_t n = payload[pos];
    // Triple-DES works on whole blocks of eight bytes: 24 passes, 20 is refused. A length of 0
    // passes as well and stands for an absent track.
    if (n % crypto::kBlockSize != 0) {
        return kDecodeBadTrackLength;
    }
    // The decryption runs in place, so the encrypted bytes with their padding must fit the track
    // buffer, not just the plain text.
    if (n > protocol::kTrackBufferSize) {
        return kDecodeTrackTooLong;
    }
    // pos is below length here, so the subtraction cannot wrap. With length 60 and pos 13 there
    // are 46 bytes behind the length byte, and a track of 48 is refused.
    if (n > length - pos - 1) {
        return length_not_met();  // announced bytes that never came
    }
    // Cleared first, so that an absent or undecryptable track does not keep the length of an
    // earlier read.
    result.trackLength[t] = 0;
    if (n > 0) {
        std::memcpy(result.track[t], payload + pos + 1, n);
        const int32_t plain = crypto::decrypt_3des(result.track[t], static_cast<int32_t>(n), key);
        if (plain < 1) {
            return kDecodeBadTrack;
        }
        result.trackLength[t] = plain;
    }
    // Steps by the encrypted length, not the plain one: a track of 24 bytes at 13 moves pos to 38.
    pos += 1 + n;
    return 0;
}

// One position runs through all three tracks. With encrypted lengths 24, 40 and 0 it goes 13, 38,
// 79, 80, and the 34 bytes of clear fields then require a payload of exactly 114 bytes.
int32_t decode_tracks(const uint8_t* payload, uint32_t length, std::span<const uint8_t, 16> key,
                      protocol::MsrTrackResult& result) {
    uint32_t pos = kFirstTrackOffset;
    for (int t = 0; t < 3; ++t) {
        const int32_t rc = decode_track(payload, length, pos, t, key, result);
        if (rc != 0) {
            return rc;
        }
    }
    // The caller guarantees at least kFirstTrackOffset bytes and decode_track never moves pos past
    // length, so this difference cannot wrap.
    if (length - pos < kClearFieldsSize) {
        return length_not_met();  // the clear fields are cut short: never dumped past the end
    }
    // Card data: only the header lines, as for keys.
    trace::trace_hex_dump("last 4 card no", payload + pos, kLast4Size, true);
    trace::trace_hex_dump("name", payload + pos + kLast4Size, kNameSize, true);
    trace::trace_hex_dump("expire date", payload + pos + kLast4Size + kNameSize, kExpirySize, true);
    // Surplus bytes fail the read too, although result already holds all three tracks by then.
    return pos + kClearFieldsSize == length ? 0 : length_not_met();
}

}  // namespace

int32_t set_dukpt_down(serial::PortHandle port, const DukptTask& task, KeyInputType type) {
    purge_if_open(port);
    uint8_t* buffer = exchangeBuffer.data();
    exchangeBuffer.fill(0);
    const uint8_t seq = static_cast<uint8_t>(protocol::next_text_seq());
    std::memcpy(buffer, kRecordHeader, sizeof kRecordHeader);
    std::memcpy(buffer + 3, injectionKsn, kKsnSize);
    // Written straight into its place in the payload, so this function has no second copy to wipe.
    // The parts add up to kInjectionPayloadSize: 3 header bytes, 10 of KSN, 16 of key, 29 in all.
    generate_ikey(task, nullptr, std::span<uint8_t, 16>(buffer + 13, kKeySize), type);
    // Payload and frame share the start of the buffer, so build_frame has to cope with a source
    // that overlaps its destination.
    const uint32_t count = protocol::build_frame(buffer, protocol::command::kKeyInject, seq, buffer,
                                                 kInjectionPayloadSize);
    protocol::send_if_open(port, buffer, count);
    // The key is on the line; no copy of it stays in the shared buffer.
    crypto::secure_wipe(buffer, kExchangeBufferSize);

    // The reply lands in the buffer just wiped; a wipe moved below this read would destroy the
    // reply before it is decoded.
    const int32_t n = serial::com_read(port, buffer, kExchangeBufferSize, kKeyReplyWaitMs);
    if (n < 1) {
        return kInjectNoReply;
    }
    protocol::CmdFrame reply;
    const int32_t decoded =
        protocol::corvane_cmd_decode_and_check(static_cast<uint32_t>(n), buffer, reply);
    if (decoded != 0) {
        trace::trace_err_printf("%d:%s,%d,error, CorvaneCmdDecodeAndCheck return %d\n",
                                TRACE_AT(kTraceModule), decoded);
        return kInjectBadFrame;
    }
    return check_injection_reply(reply);
}

int32_t k40_read_msr_dukpt(serial::PortHandle port, protocol::MsrTrackResult& result,
                           const DukptTask& task, KeyInputType type) {
    purge_if_open(port);
    uint8_t* buffer = exchangeBuffer.data();
    exchangeBuffer.fill(0);
    const uint8_t seq = static_cast<uint8_t>(protocol::next_text_seq());
    const uint32_t count = protocol::build_frame(buffer, protocol::command::kCardRead, seq,
                                                 kDukptRead, sizeof kDukptRead);
    protocol::send_if_open(port, buffer, count);

    // The request still stands in the buffer; without this, a receipt cut short would be followed
    // by request bytes.
    std::memset(buffer, 0, 6);
    int32_t n = serial::com_read(port, buffer, 6, protocol::kCardReceiptWaitMs);
    if (n < 1 || !protocol::is_frame_receipt(buffer, n)) {
        return -5;
    }
    // Removes the receipt in the same way before the long wait for the swipe.
    std::memset(buffer, 0, 8);
    n = serial::com_read(port, buffer, kExchangeBufferSize, protocol::kCardDataWaitMs);
    if (n < 1) {
        return -6;
    }
    const int32_t decoded = convert_recv_dukpt_data_to_msr_result(buffer, n, result, task, type);
    if (decoded < 0) {
        trace::trace_err_printf("%d:%s,%d,error, convertRecvDukptData2MsrResult return %d\n",
                                TRACE_AT(kTraceModule), decoded);
        return -7;
    }
    return 0;
}

int32_t convert_recv_dukpt_data_to_msr_result(uint8_t* bytes, int32_t count,
                                              protocol::MsrTrackResult& result,
                                              const DukptTask& task, KeyInputType type) {
    protocol::CmdFrame frame;
    // A negative count becomes 0 instead of a huge unsigned length.
    const int32_t decoded = protocol::corvane_cmd_decode_and_check(
        count > 0 ? static_cast<uint32_t>(count) : 0U, bytes, frame);
    if (decoded != 0) {
        trace::trace_err_printf("%d:%s,%d,CorvaneCmdDecodeAndCheck error, nRtn=%d\n",
                                TRACE_AT(kTraceModule), decoded);
        return kDecodeBadFrame;
    }
    const int32_t header = check_read_header(frame.data, frame.length);
    if (header != 0) {
        return header;
    }
    // The header check vouches for three bytes only. This test makes the KSN readable and lets
    // decode_tracks start at a position inside the payload or at its end.
    if (frame.length < kFirstTrackOffset) {
        return length_not_met();  // the KSN is cut short
    }
    uint8_t ksn[kKsnSize];
    std::memcpy(ksn, frame.data + kKsnOffset, kKsnSize);
    // Must come before the two key steps, which take the counter and the KSN as this call leaves
    // them.
    const uint32_t counter = crypto::split_ksn_counter(ksn);
    trace::trace_hex_dump("ksn static recv", ksn, kKsnSize);
    trace::trace_out_printf("count=%d\r\n", static_cast<int>(counter));

    uint8_t keys[2][kKeySize];  // initial key, transaction key
    // Wipes both keys on each return below, the failed derivation included; declared after the
    // array, it runs while the array still exists.
    crypto::WipeOnExit wipe(keys, sizeof keys);
    generate_ikey(task, ksn, keys[0], type);
    if (crypto::derive_current_key(keys[0], counter, ksn, keys[1]) != 0) {
        return kDecodeKeyFailed;
    }
    trace::trace_hex_dump("CURKEY", keys[1], kKeySize, true);
    return decode_tracks(frame.data, frame.length, keys[1], result);
}

}  // namespace k40::keys
