/*
 * Answers the everyday requests: each handler turns a request into the list of replies to send
 * back, and an empty list means silence. A data frame is printed or, in download mode, passed on
 * to the flash code. A card read is answered in two steps: the receipt goes out at once, and a
 * stored callback builds the card's reply from a later swipe. Card read kinds and text commands
 * are looked up in maps in PrinterState, which other handler groups extend.
 */
#include "basic_handlers.h"

#include <cstdio>

#include "download_handlers.h"
#include "protocol/frame_codec.h"
#include "replies.h"

namespace k40::sim {

namespace proto = k40::protocol;

namespace {
constexpr uint8_t kDoneOk = '0';
}

Reply handle_handshake(PrinterSim& sim, PrinterState&, const Request&) {
    return {short_reply(proto::code::kAck, sim.options().leadingZero)};
}

Reply handle_data(PrinterSim& sim, PrinterState& state, const Request& request) {
    if (state.download.downloadMode) {
        return handle_download_block(sim, state, request);  // blocks go to the flash, not paper
    }
    sim.printOnPaper(state, request.payload);
    Reply reply = {short_reply(proto::code::kEot, sim.options().leadingZero)};
    if (!state.takeFault(Fault::NoDone)) {
        reply.push_back(done_reply(kDoneOk, sim.options().donePauseMs));
    }
    return reply;
}

std::vector<uint8_t> track_records(const Swipe& swipe) {
    std::vector<uint8_t> records;
    for (int track = 0; track < 3; ++track) {
        if (!swipe.tracks[track]) {
            continue;
        }
        const std::string& data = *swipe.tracks[track];
        char header[8];
        // A 37-character track 2 gives "20037". The remainder keeps the length to four digits, so
        // the five characters and the end mark fit in the buffer.
        std::snprintf(header, sizeof header, "%d%04u", track + 1,
                      static_cast<unsigned>(data.size() % 10000));
        records.insert(records.end(), header, header + 5);
        records.insert(records.end(), data.begin(), data.end());
    }
    return records;
}

Reply handle_card_read(PrinterSim& sim, PrinterState& state, const Request& request) {
    const auto kind =
        state.cardReads.find(std::string(request.payload.begin(), request.payload.end()));
    if (kind == state.cardReads.end()) {
        return {};  // a card read the printer does not know
    }
    // The callback outlives this call, so it holds copies of the request, whose sequence number
    // the reply needs, and of the map's function.
    state.pendingCard = [make = kind->second, request](PrinterState& now, const Swipe& swipe) {
        return make(now, request, swipe);
    };
    return {short_reply(proto::code::kEot, sim.options().leadingZero)};
}

Reply raw_card_data(PrinterState& state, const Request& request, const Swipe& swipe) {
    // The fault is asked for first, so an armed Nak is taken even by a swipe that fails by itself.
    if (state.takeFault(Fault::Nak) || swipe.fails) {
        return {short_reply(proto::code::kNak, false)};
    }
    return {frame_reply(proto::command::kCardRead, request.sequence, track_records(swipe))};
}

Reply handle_text_command(PrinterSim&, PrinterState& state, const Request& request) {
    const std::string text(request.payload.begin(), request.payload.end());
    // Without a blank the whole text is the word. The function found still gets the full text, so
    // it can read its own arguments.
    const std::string word = text.substr(0, text.find_first_of(" \t"));
    const auto it = state.textCommands.find(word);
    const std::string answer =
        it != state.textCommands.end() ? it->second(state, text) : state.textReply;
    return {frame_reply(proto::command::kText, request.sequence,
                        std::vector<uint8_t>(answer.begin(), answer.end()))};
}

void register_basic_handlers(PrinterSim& sim) {
    sim.setShortHandler(proto::code::kEnq, handle_handshake);
    sim.setShortHandler(proto::code::kEot, handle_handshake);
    sim.setFrameHandler(proto::command::kData, handle_data);
    sim.setFrameHandler(proto::command::kCardRead, handle_card_read);
    sim.setFrameHandler(proto::command::kText, handle_text_command);
    sim.withState([](PrinterState& state) { state.cardReads["20"] = raw_card_data; });
}

}  // namespace k40::sim
