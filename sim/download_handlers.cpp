/*
 * Plays the printer through a firmware download: a mode switch turns download mode on, an erase
 * sets the range and clears the counters, and data frames then fill that range from its start
 * until an EOT turns the mode off. The progress is kept in the DownloadState inside PrinterState.
 * Blocks are placed by the count of bytes written so far, not by an address or sequence number in
 * the frame. Armed faults make chosen blocks fail, numbered by the blocks accepted since the
 * erase.
 */
#include "download_handlers.h"

#include <algorithm>
#include <fstream>

#include "basic_handlers.h"
#include "printer_sim.h"
#include "protocol/frame_codec.h"
#include "replies.h"

namespace k40::sim {

namespace proto = k40::protocol;

namespace {

constexpr uint8_t kStatusOk = '0';
constexpr uint8_t kStatusFailed = '1';
constexpr uint32_t kHeaderSize = 7;  // start, command, sequence, four length digits

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The erase's done message carries the leading 00 the tool requires.
ReplyPart erase_done(uint8_t status, uint32_t pause_ms) {
    return {
        {0x00, proto::kFrameStart, proto::code::kDone, status, proto::kFrameEnd}, pause_ms, false};
}

bool inside_flash(uint32_t address, uint64_t length) {
    // The length is 64 bits wide, so the sum cannot wrap: address 0x80000000 with length
    // 0xFFFFFFFF gives 4294967295, above 2097152, and is refused. The base is tested first because
    // the subtraction would wrap for a lower address.
    return address >= kFlashBase && address - kFlashBase + length <= kFlashSize;
}

// Erases the range when it lies in the flash. @return false otherwise.
bool erase_range(DownloadState& download, const std::vector<uint8_t>& payload) {
    if (payload.size() != 8) {
        return false;
    }
    const uint32_t address = le32(payload, 0);
    const uint32_t length = le32(payload, 4);
    // A refused range returns before anything changes, so the earlier range and its counters stay
    // in force.
    if (!inside_flash(address, length)) {
        return false;
    }
    // Only the first erase changes the size; later ones leave the bytes outside their range as
    // they were.
    download.flash.resize(kFlashSize, 0xFF);
    std::fill_n(download.flash.begin() + (address - kFlashBase), length, 0xFF);
    download.eraseAddress = address;
    download.eraseLength = length;
    download.written = 0;
    download.blocksAccepted = 0;
    return true;
}

// Takes the block fault @p fault when it is armed for @p block (DropBlockAlways stays armed).
bool block_fault(PrinterState& state, Fault fault, int32_t block) {
    // The entry in faultBlocks stays after a match; what ends a one-time fault is takeFault.
    // DropBlockAlways is only looked up, so each resend is dropped too: a dropped block is not
    // counted and keeps its number.
    const auto it = state.download.faultBlocks.find(fault);
    if (it == state.download.faultBlocks.end() || it->second != block) {
        return false;
    }
    return fault == Fault::DropBlockAlways ? state.faults.count(fault) != 0
                                           : state.takeFault(fault);
}

// Writes a block after the ones before it. @return false when it does not fit in the erased
// range.
bool write_block(DownloadState& download, const Request& request) {
    // Before the first erase eraseLength is 0, so a block with data is refused. With 1000 bytes
    // erased and 900 written, 100 more fit and 101 do not.
    if (static_cast<uint64_t>(download.written) + request.payload.size() > download.eraseLength) {
        return false;
    }
    std::copy(request.payload.begin(), request.payload.end(),
              download.flash.begin() + (download.eraseAddress - kFlashBase + download.written));
    download.written += static_cast<uint32_t>(request.payload.size());
    ++download.blocksAccepted;
    return true;
}

}  // namespace

Reply handle_mode_switch(PrinterSim&, PrinterState& state, const Request&) {
    if (state.takeFault(Fault::RefuseMode)) {
        return {short_reply(proto::code::kNak, true)};
    }
    state.download.downloadMode = true;
    return {short_reply(proto::code::kAck, true)};
}

Reply handle_erase(PrinterSim& sim, PrinterState& state, const Request& request) {
    // The order matters: outside download mode FailErase is not asked for and stays armed, and the
    // flash is touched only when both tests pass.
    const bool erased = state.download.downloadMode && !state.takeFault(Fault::FailErase) &&
                        erase_range(state.download, request.payload);
    // The done message must come as a burst of its own, after the receipt's read has ended.
    const uint32_t pause = std::max(state.download.eraseMs, sim.options().donePauseMs);
    return {short_reply(proto::code::kEot, true),
            erase_done(erased ? kStatusOk : kStatusFailed, pause)};
}

Reply handle_download_block(PrinterSim& sim, PrinterState& state, const Request& request) {
    // The number this block gets if accepted: after 4 accepted blocks it is 5. A refused block
    // leaves the count alone, so its resend is 5 again.
    const int32_t block = state.download.blocksAccepted + 1;
    if (block_fault(state, Fault::DropBlock, block) ||
        block_fault(state, Fault::DropBlockAlways, block)) {
        return {};
    }
    const bool refused = block_fault(state, Fault::RefuseBlock, block);
    const bool late = !refused && block_fault(state, Fault::LateBlock, block);
    const bool written = !refused && write_block(state.download, request);
    Reply reply = {short_reply(proto::code::kEot, sim.options().leadingZero)};
    if (late) {
        reply.front().pauseBeforeMs = kLateReplyMs;
    }
    if (!state.takeFault(Fault::NoDone)) {
        reply.push_back(done_reply(written ? kStatusOk : kStatusFailed, sim.options().donePauseMs));
    }
    return reply;
}

Reply handle_download_eot(PrinterSim& sim, PrinterState& state, const Request& request) {
    state.download.downloadMode = false;
    return handle_handshake(sim, state, request);
}

bool decode_long_block(Request& request) {
    const std::vector<uint8_t>& wire = request.wire;
    if (wire.size() <= kHeaderSize || wire[3] != ':') {
        return false;
    }
    std::vector<uint8_t> plain;
    plain.reserve(wire.size());
    // Undoes the escaping: an escape byte followed by 0xE0 gives 0xE0 ^ 0x20 = 0xC0. An escape as
    // the last byte has no partner and is kept as it is.
    for (size_t i = 0; i < wire.size(); ++i) {
        const bool escaped = wire[i] == proto::kEscape && i + 1 < wire.size();
        plain.push_back(escaped ? static_cast<uint8_t>(wire[++i] ^ 0x20) : wire[i]);
    }
    if (plain.size() != kHeaderSize + proto::kMaxBlockPayload + 3) {
        return false;
    }
    // The tool's own frame builder decides: the same payload must give the same wire.
    std::vector<uint8_t> rebuilt(proto::kFrameBufferSize);
    const uint32_t n = proto::build_frame(rebuilt.data(), plain[1], plain[2],
                                          plain.data() + kHeaderSize, proto::kMaxBlockPayload);
    // Lengths are compared first, so the byte comparison stays within what the builder wrote. The
    // request is changed only after this test, so a false return leaves it as it was.
    if (n != wire.size() || !std::equal(wire.begin(), wire.end(), rebuilt.begin())) {
        return false;
    }
    request.isFrame = true;
    request.command = plain[1];
    request.sequence = plain[2];
    request.decodeResult = 0;
    request.payload.assign(plain.begin() + kHeaderSize,
                           plain.begin() + kHeaderSize + proto::kMaxBlockPayload);
    return true;
}

bool is_block_fault(Fault fault) {
    return fault == Fault::DropBlock || fault == Fault::DropBlockAlways ||
           fault == Fault::LateBlock || fault == Fault::RefuseBlock;
}

void arm_block_fault(PrinterSim& sim, Fault fault, int32_t block) {
    sim.withState(
        [fault, block](PrinterState& state) { state.download.faultBlocks[fault] = block; });
    sim.injectFault(fault, 1);
}

void set_erase_time(PrinterSim& sim, uint32_t ms) {
    sim.withState([ms](PrinterState& state) { state.download.eraseMs = ms; });
}

std::vector<uint8_t> read_flash(PrinterSim& sim, uint32_t address, uint32_t length) {
    std::vector<uint8_t> bytes;
    sim.withState([&](PrinterState& state) {
        // Counts in 64 bits, so a range ending beyond 0xFFFFFFFF does not wrap and end the loop
        // early.
        for (uint64_t a = address; a < static_cast<uint64_t>(address) + length; ++a) {
            if (!inside_flash(static_cast<uint32_t>(a), 1)) {
                continue;
            }
            const size_t at = static_cast<size_t>(a - kFlashBase);
            bytes.push_back(at < state.download.flash.size() ? state.download.flash[at] : 0xFF);
        }
    });
    return bytes;
}

bool save_flash(PrinterSim& sim, const std::string& path) {
    std::vector<uint8_t> image = read_flash(sim, kFlashBase, kFlashSize);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
    // A failed open or write leaves the stream in a failed state, so this one test covers them
    // all.
    return static_cast<bool>(out.flush());
}

void register_download_handlers(PrinterSim& sim) {
    sim.setShortHandler(proto::code::kDownloadMode, handle_mode_switch);
    sim.setShortHandler(proto::code::kEot, handle_download_eot);
    sim.setFrameHandler(proto::command::kErase, handle_erase);
}

}  // namespace k40::sim
