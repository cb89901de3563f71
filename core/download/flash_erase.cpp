#include "download/flash_erase.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "protocol/frame_codec.h"
#include "protocol/transactions.h"

namespace k40::download {
namespace {

namespace proto = k40::protocol;

constexpr uint8_t kEraseDone[5] = {0x00, proto::kFrameStart, proto::code::kDone, '0',
                                   proto::kFrameEnd};

void put_le32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Reads one reply into the cleared buffer. @return the bytes read (0 or -1 when none came).
int32_t read_reply(serial::PortHandle port, uint8_t* reply, uint32_t wait_ms) {
    std::memset(reply, 0, 6);
    return serial::com_read(port, reply, proto::kReplyBufferSize, wait_ms);
}

// A reply of 4 bytes or more must be the short message with its leading 00; fewer count as
// accepted (the printer may stay silent), but a lost line never does.
bool accepted(const uint8_t* reply, int32_t count, uint8_t code) {
    return count != serial::kLineLost &&
           (count < 4 || proto::begins_with_short_message(reply, count, code, true));
}

// The printer erases while this runs: 100 steps of 150 ms; a lost line ends it at once.
void animate_erase(serial::PortHandle port, DownloadView& view) {
    view.setProgressRange(100);
    view.setProgressStep(1);
    for (int32_t i = 0; i < 100 && serial::com_line_lost(port).empty(); ++i) {
        view.setProgressPos(i);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

}  // namespace

bool mode_switch_reply_ok(const uint8_t* reply, int32_t count) {
    return accepted(reply, count, proto::code::kAck);
}

bool erase_receipt_ok(const uint8_t* reply, int32_t count) {
    return accepted(reply, count, proto::code::kEot);
}

bool erase_done_ok(const uint8_t* reply, int32_t count) {
    return count >= static_cast<int32_t>(sizeof kEraseDone) &&
           std::memcmp(reply, kEraseDone, sizeof kEraseDone) == 0;
}

int32_t erase_trans(serial::PortHandle port, uint32_t address, int32_t length, DownloadView& view) {
    std::vector<uint8_t> frame(proto::kFrameBufferSize);
    uint8_t reply[proto::kReplyBufferSize];

    const uint8_t mode_switch[3] = {proto::kFrameStart, proto::code::kDownloadMode,
                                    proto::kFrameEnd};
    proto::send_if_open(port, mode_switch, sizeof mode_switch);
    int32_t n = read_reply(port, reply, kEraseReplyWaitMs);
    if (!mode_switch_reply_ok(reply, n)) {
        show_failure(view, port, "Change mode error!");
        return -9;
    }

    uint8_t range[8];
    put_le32(range, address);
    put_le32(range + 4, static_cast<uint32_t>(length));
    const uint32_t count = proto::build_frame(frame.data(), proto::command::kErase, '0', range, 8);
    view.setStatus("Erasing Flash...!");
    view.phaseChanged(DownloadPhase::Erasing);
    proto::send_if_open(port, frame.data(), count);
    n = read_reply(port, reply, kEraseReplyWaitMs);
    if (!erase_receipt_ok(reply, n)) {
        show_failure(view, port, "Erase EOT error!");
        return -10;
    }

    std::memset(reply, 0, 6);
    if (length > kEraseAnimationLength) {
        animate_erase(port, view);
    }
    n = serial::com_read(port, reply, proto::kReplyBufferSize, kEraseDoneWaitMs);
    if (!erase_done_ok(reply, n)) {
        show_failure(view, port, "Erase error!");
        return -11;
    }
    return 0;
}

}  // namespace k40::download
