// How long the card reads may keep the caller waiting, and the seconds left of such a wait, for
// a window that tells the user how long it may still have to wait for the printer.
//
// Thread safety: constants and a pure function.
#pragma once

#include <cstdint>

#include "protocol/transactions.h"

namespace k40::protocol {

/// The longest a card read (raw or DUKPT) waits: the read request's receipt, then the card data.
inline constexpr uint32_t kCardReadMaxMs = kCardReceiptWaitMs + kCardDataWaitMs;

/// The longest a print may keep the caller waiting when the printer answers within its waits:
/// the ENQ, then for each of @p frames data frames its line time at @p baud (every payload byte
/// stuffed to two at most, 8 bytes of framing, 10 bits a byte), its receipt and its done message,
/// then the EOT. @p payloadBytes: the payload of all frames together; @p baud above 0.
inline uint64_t print_wait_ms(uint32_t frames, uint64_t payloadBytes, int32_t baud) {
    const uint64_t rate = baud > 0 ? static_cast<uint64_t>(baud) : 1;
    const uint64_t lineBits = (2 * payloadBytes + 8ULL * frames) * 10;
    const uint64_t lineMs = (lineBits * 1000 + rate - 1) / rate;
    return 2ULL * kHandshakeWaitMs + frames * (uint64_t{kReceiptWaitMs} + kDoneWaitMs) + lineMs;
}

/// Whole seconds, rounded up, left of a wait of at most @p limitMs that began @p elapsedMs ago;
/// 0 once the limit has passed.
inline int32_t seconds_left(int64_t elapsedMs, uint64_t limitMs) {
    const int64_t left = static_cast<int64_t>(limitMs) - (elapsedMs < 0 ? 0 : elapsedMs);
    return left <= 0 ? 0 : static_cast<int32_t>((left + 999) / 1000);
}

}  // namespace k40::protocol
