// Building the printer's replies: short messages, done messages and frames.
#pragma once

#include <cstdint>
#include <vector>

#include "sim_types.h"

namespace k40::sim {

/// C0 @p code C1, preceded by 00 when @p leading_zero.
ReplyPart short_reply(uint8_t code, bool leading_zero, uint32_t pause_before_ms = 0);

/// The done message C0 03 @p status C1.
ReplyPart done_reply(uint8_t status, uint32_t pause_before_ms = 0);

/// One whole frame with @p payload, built with the tool's own frame codec.
ReplyPart frame_reply(uint8_t command, uint8_t sequence, const std::vector<uint8_t>& payload,
                      uint32_t pause_before_ms = 0);

/// Damages one check byte of a stuffed frame so that its check fails (-3), keeping it a frame.
void corrupt_frame(std::vector<uint8_t>& wire);

}  // namespace k40::sim
