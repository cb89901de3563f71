// The frame format of every exchange with the printer that carries data, and the three-byte
// short messages of the handshakes.
//
// Frame on the wire (before stuffing, n = payload length):
//   C0 | command | sequence | four ASCII length digits | payload (n) | check 1 | check 2 | C1
// Check 1 is the XOR of the payload bytes at even positions, check 2 of those at odd positions.
// Every byte between start and end byte that is 7D, C0 or C1 goes out as 7D, byte ^ 0x20.
//
// Both operations are pure buffer transformations; they may be called from any thread.
#pragma once

#include <cstdint>

namespace k40::protocol {

/// One frame in memory. The payload lives at the start of a buffer owned by the caller.
struct CmdFrame {
    uint8_t command = 0;
    uint8_t sequence = 0;
    uint8_t* data = nullptr;
    uint32_t length = 0;
};

inline constexpr uint8_t kFrameStart = 0xC0;
inline constexpr uint8_t kFrameEnd = 0xC1;
inline constexpr uint8_t kEscape = 0x7D;

/// Size of every buffer frames are built in: holds the worst case of a 10000-byte payload.
inline constexpr uint32_t kFrameBufferSize = 20020;
/// Largest payload whose length fits the four digits.
inline constexpr uint32_t kMaxPayload = 9999;
/// Largest payload a frame buffer carries (a download block of 10000 bytes, length ":000").
inline constexpr uint32_t kMaxBlockPayload = 10000;

/// @return the largest wire size of a frame with an @p n-byte payload: 2 * (n + 8) + 2.
constexpr uint32_t max_encoded_size(uint32_t n) {
    return 2 * (n + 8) + 2;
}

/// Short message codes (C0 code C1).
namespace code {
inline constexpr uint8_t kDone = 0x03;
inline constexpr uint8_t kEot = 0x04;  ///< EOT to the printer, frame receipt from it
inline constexpr uint8_t kEnq = 0x05;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kDownloadMode = 0x46;
}  // namespace code

/// Command bytes of frames.
namespace command {
inline constexpr uint8_t kData = 0x44;       ///< 'D' printer data or a download block
inline constexpr uint8_t kErase = 0x45;      ///< 'E' flash erase
inline constexpr uint8_t kCardRead = 0x48;   ///< 'H' card read ("20" raw, "30" encrypted)
inline constexpr uint8_t kKeyInject = 0x9B;  ///< key injection request
inline constexpr uint8_t kKeyReply = 0x9C;   ///< key injection reply
inline constexpr uint8_t kText = 0x9D;       ///< text command and its reply
}  // namespace command

/// Encodes @p frame in place: its data buffer must hold the payload at its start and have room
/// for max_encoded_size(length) bytes; length must be at most kMaxBlockPayload. The payload is
/// overwritten by the stuffed wire bytes. @return the wire byte count.
uint32_t corvane_cmd_encode(CmdFrame& frame);

/// Builds a whole frame in @p buffer (kFrameBufferSize bytes, owned by the caller): clears it,
/// copies the @p length bytes of @p payload to its start (the payload may already be there) and
/// encodes. @p length must be at most kMaxBlockPayload. @return the wire byte count.
uint32_t build_frame(uint8_t* buffer, uint8_t command, uint8_t sequence, const uint8_t* payload,
                     uint32_t length);

/// Unstuffs and checks one received frame in place.
/// @param count  bytes received in @p bytes
/// @param bytes  the received block; on success its first length bytes are the payload
/// @param out    cleared, then filled: command and sequence (also on failure, when present),
///               and on success data (= @p bytes) and length
/// @return 0 good frame; -3 a check byte is wrong; -4 the length field is not four decimal
///         digits, does not match the bytes received, or the block ends inside an escape.
///         A length mismatch writes "CalcLen=%d,decodLen=%d\r\n" to the error stream.
int32_t corvane_cmd_decode_and_check(uint32_t count, uint8_t* bytes, CmdFrame& out);

}  // namespace k40::protocol
