// The process-wide state of the device link: the shared exchange buffer, the sequence counters,
// the text command buffers and the card read result. Exchanges share it without a lock, so they
// must never overlap (the callers keep them apart).
#pragma once

#include <array>
#include <cstdint>

#include "protocol/frame_codec.h"

namespace k40::protocol {

inline constexpr uint32_t kExchangeBufferSize = kFrameBufferSize;
inline constexpr uint32_t kTrackBufferSize = 150;
inline constexpr uint32_t kCmdLineTextSize = 100;
inline constexpr int kMaxCmdLineTokens = 10;

/// Result of a card read. A track length is -1 (raw read) or 0 (encrypted read) when the track is
/// absent; the buffers are not terminated.
struct MsrTrackResult {
    int32_t trackLength[3];
    uint8_t track[3][kTrackBufferSize];
};

/// Handshake replies are read here; the text command and key exchanges build their frames and
/// read their replies here.
extern std::array<uint8_t, kExchangeBufferSize> exchangeBuffer;

/// Sequence of data frames, 0 to 9 (10 counts as 0). ENQ and EOT reset it.
extern int dataSeq;
/// Sequence of raw card read frames, 0 to 9 (10 counts as 0).
extern int cardSeq;
/// Sequence character of text command and key frames, '0' to '9'; advanced before each frame.
extern char textSeq;

/// The command text for the next text command exchange, NUL-terminated.
extern char cmdLineText[kCmdLineTextSize];
/// Tokens of the last text command reply; they point into exchangeBuffer.
extern char* cmdLineArgv[kMaxCmdLineTokens + 1];

/// The one card read result of the process (raw and encrypted reads fill it).
extern MsrTrackResult msrTrackResult;

/// Advances textSeq ('0' after '9', also from its start value) and returns the new value.
char next_text_seq();

/// Puts every item above back to its start value. For tests and start-up.
void reset_link_state();

}  // namespace k40::protocol
