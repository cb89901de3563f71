// Fuzz entry point: the replies a printer gives during a firmware download, judged as the
// download does: the mode switch, the erase receipt, the erase done message, then for each block
// its receipt and the done message (read again while a whole other message came instead). The
// input is a series of replies, each a length byte and that many bytes; each reply is judged in
// a buffer of exactly its size, so that a judge reading past what was received is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "download/flash_erase.h"
#include "protocol/transactions.h"
#include "quiet.h"

namespace {

// The next reply of the input, or false at its end.
bool next_reply(const uint8_t*& data, size_t& size, std::vector<uint8_t>& reply) {
    if (size == 0) {
        return false;
    }
    const size_t length = data[0] < size - 1 ? data[0] : size - 1;
    reply.assign(data + 1, data + 1 + length);
    data += 1 + length;
    size -= 1 + length;
    return true;
}

int32_t count_of(const std::vector<uint8_t>& reply) {
    return static_cast<int32_t>(reply.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace k40;
    fuzz::silence_library();
    std::vector<uint8_t> reply;
    if (!next_reply(data, size, reply) ||
        !download::mode_switch_reply_ok(reply.data(), count_of(reply))) {
        return 0;
    }
    if (!next_reply(data, size, reply) ||
        !download::erase_receipt_ok(reply.data(), count_of(reply))) {
        return 0;
    }
    if (!next_reply(data, size, reply) || !download::erase_done_ok(reply.data(), count_of(reply))) {
        return 0;
    }
    while (next_reply(data, size, reply) &&
           protocol::is_frame_receipt(reply.data(), count_of(reply))) {
        int32_t scan = 1;
        while (scan == 1 && next_reply(data, size, reply)) {
            scan = protocol::scan_done_reply(count_of(reply), reply.data());
        }
    }
    return 0;
}
