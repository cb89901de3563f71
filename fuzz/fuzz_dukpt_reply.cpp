// Fuzz entry point: the encrypted card read reply, whose length fields the printer controls and
// which fills fixed 150-byte track buffers. The first byte chooses the key type and whether the
// rest is the reply as received or a payload that is framed first (so that the payload parser is
// reached past the frame check).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "keys/dukpt_task.h"
#include "keys/key_exchanges.h"
#include "protocol/frame_codec.h"
#include "protocol/link_state.h"
#include "quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace k40;
    fuzz::silence_library();
    if (size < 1 || size - 1 > protocol::kExchangeBufferSize) {
        return 0;  // a reply read never holds more than the exchange buffer
    }
    static keys::DukptTask task;
    static const bool keyed =
        task.setKeyParts("0123456789ABCDEFFEDCBA9876543210", "00000000000000000000000000000000",
                         keys::KeyInputType::Bdk);
    (void)keyed;
    const auto type = (data[0] & 1) != 0 ? keys::KeyInputType::Bdk : keys::KeyInputType::Ipek;
    task.inputType = type;  // the caller's promise: the type of the key entered
    std::vector<uint8_t> reply(data + 1, data + size);
    if ((data[0] & 2) == 0) {
        if (reply.size() > protocol::kMaxPayload) {
            return 0;
        }
        std::vector<uint8_t> frame(protocol::kFrameBufferSize);
        const uint32_t count =
            protocol::build_frame(frame.data(), protocol::command::kCardRead, '0', reply.data(),
                                  static_cast<uint32_t>(reply.size()));
        frame.resize(count);
        reply = frame;
    }
    // Exactly the bytes received, so that a read past them is caught.
    protocol::MsrTrackResult tracks;
    keys::convert_recv_dukpt_data_to_msr_result(reply.data(), static_cast<int32_t>(reply.size()),
                                                tracks, task, type);
    return 0;
}
