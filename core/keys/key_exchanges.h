// The key exchanges with the printer: the injection of an initial key with its KSN, and the DUKPT
// card read with the decoding of its reply (transaction key per ANSI X9.24-1, tracks decrypted
// with 2-key triple-DES ECB and PKCS #5 padding).
//
// Both exchanges use the link state (exchangeBuffer, textSeq, msrTrackResult) without a lock, so
// they must never overlap with another exchange; they block the calling thread.
#pragma once

#include <cstdint>

#include "keys/dukpt_task.h"
#include "protocol/link_state.h"
#include "serial/com_port.h"

namespace k40::keys {

inline constexpr uint32_t kKeyReplyWaitMs = 5000;
inline constexpr int32_t kInjectionPayloadSize = 29;

/// Result codes of set_dukpt_down.
inline constexpr int32_t kInjectNoReply = -6;
inline constexpr int32_t kInjectBadFrame = -7;
inline constexpr int32_t kInjectWrongCommand = -86;
inline constexpr int32_t kInjectWrongLength = -81;
inline constexpr int32_t kInjectWrongByte0 = -82;
inline constexpr int32_t kInjectWrongByte1 = -83;
inline constexpr int32_t kInjectRefused = -84;

/// Result codes of convert_recv_dukpt_data_to_msr_result.
inline constexpr int32_t kDecodeBadFrame = -5;
inline constexpr int32_t kDecodeKeyFailed = -11;
inline constexpr int32_t kDecodeBadTrack = -12;
inline constexpr int32_t kDecodeBadTrackLength = -13;
inline constexpr int32_t kDecodeTrackTooLong = -14;
inline constexpr int32_t kDecodeByte0 = -21;
inline constexpr int32_t kDecodeByte1 = -22;
inline constexpr int32_t kDecodeByte2 = -23;
inline constexpr int32_t kDecodeLengthMismatch = -101;

/// Injects the initial key: request 0x9B with 01 04 00, the injection KSN and the initial key of
/// generate_ikey(@p task, no KSN, @p type); reply 0x9C with 01 04 xx 00 within 5000 ms. The
/// request's copy of the key is wiped from exchangeBuffer once it is written.
/// @return 0 accepted; kInjectNoReply (-6) no reply; kInjectBadFrame (-7) the reply failed the
///         frame check (a line on the error stream); -86 reply command not 0x9C; -81 payload not
///         4 bytes; -82 byte 0 not 01; -83 byte 1 not 04; -84 status not 00 (key refused).
int32_t set_dukpt_down(serial::PortHandle port, const DukptTask& task, KeyInputType type);

/// DUKPT card read: request 'H' with "30", receipt within 5000 ms, then the encrypted reply within
/// 50000 ms (the time to swipe), decoded into @p result with the key of @p task.
/// @return 0; -5 no or wrong receipt; -6 no reply; -7 the reply failed to decode (a line on the
///         error stream with the decoder's code).
int32_t k40_read_msr_dukpt(serial::PortHandle port, protocol::MsrTrackResult& result,
                           const DukptTask& task, KeyInputType type);

/// Decodes a received DUKPT reply frame (@p count bytes of @p bytes, decoded in place) into
/// @p result: KSN, transaction key, three tracks decrypted into their 150-byte buffers (absent
/// tracks have length 0), clear fields traced. On failure @p result may hold earlier tracks.
/// @return 0; -5 frame check failed; -21, -22, -23 header bytes 0, 1, 2 wrong; -13 a track length
///         not a multiple of 8; kDecodeTrackTooLong (-14) an encrypted track longer than its
///         150-byte buffer; -12 a track did not decrypt to at least one byte; -101 the lengths do
///         not add up to the payload (also when the payload ends before a track or the clear
///         fields it announces; nothing past the payload is read).
int32_t convert_recv_dukpt_data_to_msr_result(uint8_t* bytes, int32_t count,
                                              protocol::MsrTrackResult& result,
                                              const DukptTask& task, KeyInputType type);

}  // namespace k40::keys
