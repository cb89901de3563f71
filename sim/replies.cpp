/*
 * Builds the bursts of a printer reply: short and done messages are put together byte by byte,
 * while frames go through the codec's build_frame. Nothing is sent here; each part carries its
 * bytes and the pause that PrinterSim::sendReply keeps before it. corrupt_frame works later, on a
 * finished part.
 */
#include "replies.h"

#include "protocol/frame_codec.h"

namespace k40::sim {

namespace proto = k40::protocol;

ReplyPart short_reply(uint8_t code, bool leading_zero, uint32_t pause_before_ms) {
    ReplyPart part;
    part.bytes = leading_zero
                     ? std::vector<uint8_t>{0x00, proto::kFrameStart, code, proto::kFrameEnd}
                     : std::vector<uint8_t>{proto::kFrameStart, code, proto::kFrameEnd};
    part.pauseBeforeMs = pause_before_ms;
    return part;
}

ReplyPart done_reply(uint8_t status, uint32_t pause_before_ms) {
    ReplyPart part;
    part.bytes = {proto::kFrameStart, proto::code::kDone, status, proto::kFrameEnd};
    part.pauseBeforeMs = pause_before_ms;
    return part;
}

ReplyPart frame_reply(uint8_t command, uint8_t sequence, const std::vector<uint8_t>& payload,
                      uint32_t pause_before_ms) {
    // A payload longer than kMaxPayload is cut to that length without any sign to the caller.
    const uint32_t n = static_cast<uint32_t>(
        payload.size() < proto::kMaxPayload ? payload.size() : proto::kMaxPayload);
    std::vector<uint8_t> buffer(proto::kFrameBufferSize);
    const uint32_t count = proto::build_frame(buffer.data(), command, sequence, payload.data(), n);
    buffer.resize(count);
    ReplyPart part;
    part.bytes = std::move(buffer);
    part.pauseBeforeMs = pause_before_ms;
    // PrinterSim::applyReplyFaults corrupts or splits only parts with this mark.
    part.isFrame = true;
    return part;
}

void corrupt_frame(std::vector<uint8_t>& wire) {
    if (wire.size() < 10) {
        return;
    }
    // The last check byte sits just before the end byte, possibly as an escaped pair; flip a bit
    // that keeps it (or its escaped form) an ordinary byte.
    uint8_t& target = wire[wire.size() - 2];
    // The four flips give four different values and only three are barred, so one of them is
    // always taken.
    for (uint8_t bit : {0x01, 0x02, 0x04, 0x08}) {
        const uint8_t changed = target ^ bit;
        if (changed != proto::kEscape && changed != proto::kFrameStart &&
            changed != proto::kFrameEnd) {
            target = changed;
            return;
        }
    }
}

}  // namespace k40::sim
