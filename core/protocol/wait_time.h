// How long the card reads may keep the caller waiting, and the seconds left of such a wait, for
// a window that tells the user how long it may still have to wait for the printer.
//
// Thread safety: constants and a pure function.
#pragma once

#include <cstdint>

#include "protocol/K40_protocol.h"

namespace k40::protocol {

/// The longest a card read (raw or DUKPT) waits: the read request's receipt, then the card data.
inline constexpr uint32_t kCardReadMaxMs = kCardReceiptWaitMs + kCardDataWaitMs;

/// Whole seconds, rounded up, left of a wait of at most @p limitMs that began @p elapsedMs ago;
/// 0 once the limit has passed.
inline int32_t seconds_left(int64_t elapsedMs, uint32_t limitMs) {
    const int64_t left = static_cast<int64_t>(limitMs) - (elapsedMs < 0 ? 0 : elapsedMs);
    return left <= 0 ? 0 : static_cast<int32_t>((left + 999) / 1000);
}

}  // namespace k40::protocol
