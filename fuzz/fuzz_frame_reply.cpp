// Fuzz entry point: a card read reply as it comes over the line, through every judge and parser
// that sees it (receipt test, NAK search, done scan, frame decoder, track records).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/frame_codec.h"
#include "protocol/transactions.h"
#include "quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace k40::protocol;
    k40::fuzz::silence_library();  // the decoder reports nearly every input
    if (size > kReplyBufferSize) {
        return 0;  // a reply read never holds more than its buffer
    }
    std::vector<uint8_t> reply(data, data + size);
    const auto count = static_cast<int32_t>(size);
    is_frame_receipt(reply.data(), count);
    find_nak(reply.data(), count);
    scan_done_reply(count, reply.data());
    CmdFrame frame;
    if (corvane_cmd_decode_and_check(static_cast<uint32_t>(size), reply.data(), frame) == 0) {
        MsrTrackResult tracks;
        parse_track_records(frame.data, frame.length, tracks);
    }
    return 0;
}
