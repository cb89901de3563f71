// The device transactions: ENQ and EOT handshakes, the data transaction, printing a block of
// bytes and the raw card read. Each is one blocking request-reply exchange on the calling thread.
// They share the link state (link_state.h) without a lock: exchanges must never overlap.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/link_state.h"
#include "serial/com_port.h"

namespace k40::protocol {

using serial::PortHandle;

/// Fixed waits of the transactions, in ms.
inline constexpr uint32_t kHandshakeWaitMs = 2000;
inline constexpr uint32_t kReceiptWaitMs = 2000;
inline constexpr uint32_t kDoneWaitMs = 10000;
inline constexpr uint32_t kCardReceiptWaitMs = 5000;
inline constexpr uint32_t kCardDataWaitMs = 50000;
inline constexpr uint32_t kReplyBufferSize = 1000;

/// Result of k40_print_text_trans for a payload too long for a frame; nothing is sent.
inline constexpr int32_t kPayloadTooLong = -8;

/// Sends ENQ (C0 05 C1) after a purge and waits up to 2000 ms for ACK. Resets dataSeq.
/// @return 0 ACK (00 C0 06 C1 or C0 06 C1) received; -1 otherwise.
int32_t k40_enq_trans(PortHandle port);

/// Sends EOT (C0 04 C1) like k40_enq_trans. @return 0 ACK received; -1 otherwise.
int32_t k40_eot_trans(PortHandle port);

/// Sends one data frame (command 'D') carrying @p length bytes of @p payload, then waits for the
/// receipt (2000 ms) and the done message (10000 ms per read, read again while only complete
/// other messages arrive). @p advance moves dataSeq on; a repeat of a failed frame clears it.
/// @p done_status, when given, receives the status byte of the done message (when the result
/// is 0).
/// @return 0 done received; -5 no receipt; -6 bad or missing done message;
///         kPayloadTooLong (-8) when @p length exceeds 10000 bytes (nothing is sent).
int32_t k40_print_text_trans(uint32_t length, const uint8_t* payload, PortHandle port, bool advance,
                             uint8_t* done_status = nullptr);

/// Prints a block of bytes: ENQ, one data transaction, EOT (always, once ENQ succeeded).
/// @return 0; -2 ENQ failed (nothing else sent); -9 data transaction failed, or @p length over
///         9999 bytes (nothing sent); -6 EOT failed.
int32_t k40_print_text(uint32_t length, const uint8_t* payload, PortHandle port);

/// "no reply within N s: is the printer on, and set to the port's rate?" for a wait of
/// @p wait_ms that ended without the printer's answer (N: the wait in whole seconds, rounded up).
std::string no_reply_text(uint32_t wait_ms);

/// What a failed k40_print_text adds to its message as a second line: no_reply_text of the ENQ's
/// wait when the printer did not acknowledge the ENQ (-2); "" for any other result.
std::string print_failure_hint(int32_t result);

/// Raw card read on sharedPort: request 'H' with "20", receipt within 5000 ms, then the card data
/// frame within 50000 ms. Fills @p result (absent tracks have length -1).
/// @return 0; -5 no receipt; -63 no card data or NAK; -7 bad reply frame or track records.
int32_t k40_read_msr(MsrTrackResult& result);

/// @return true when the @p count bytes of @p reply begin with the short message C0 @p code C1,
///         preceded by one 00 byte, or also without it unless @p zero_required. Only bytes
///         actually received are compared.
bool begins_with_short_message(const uint8_t* reply, int32_t count, uint8_t code,
                               bool zero_required = false);

/// Writes @p count bytes when @p port is open and @p count is not 0 (the result is not judged:
/// a lost request shows as a missing reply).
void send_if_open(PortHandle port, const uint8_t* bytes, uint32_t count);

/// @return true when the first @p count bytes of @p reply begin with 00 C0 04 C1 or C0 04 C1.
bool is_frame_receipt(const uint8_t* reply, int32_t count);

/// Looks for a whole done message C0 03 s C1 among complete messages and filler 00, 0D, 0A.
/// @p status, when given, receives s when one is found.
/// @return 0 found; 1 only complete other messages and filler, read again; -1 anything else.
int32_t scan_done_reply(int32_t count, const uint8_t* reply, uint8_t* status = nullptr);

/// @return the position of the first C0 15 C1 in the @p count bytes of @p reply, or -1.
int32_t find_nak(const uint8_t* reply, int32_t count);

/// Parses track records ('1'..'3', four length digits, data) into @p result.
/// @return 0; -5 bad track number; -6 bad length digit; -7 a record does not fit the payload or
///         is longer than a track buffer (150 bytes).
int32_t parse_track_records(const uint8_t* payload, uint32_t length, MsrTrackResult& result);

}  // namespace k40::protocol
