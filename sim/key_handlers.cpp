/*
 * Simulates the printer's DUKPT side: an injection stores a base KSN and an initial key, a text
 * command switches encrypted reads on or off, and each accepted swipe moves the counter on and is
 * answered with tracks encrypted under that counter's key. These steps share PrinterState::keys,
 * and a swipe is refused while no key is injected or the switch is off. The payload builder only
 * reads the key state and takes its counter as an argument, so the same payload can be built again
 * for a known counter.
 */
#include "key_handlers.h"

#include <bit>
#include <cstring>

#include "crypto/des_cipher.h"
#include "crypto/dukpt_derivation.h"
#include "crypto/secure_wipe.h"
#include "printer_sim.h"
#include "protocol/frame_codec.h"
#include "replies.h"

namespace k40::sim {

namespace proto = k40::protocol;

namespace {

// 3 fixed bytes, 10 of KSN and 16 of key.
constexpr size_t kInjectionPayload = 29;
constexpr uint8_t kRefused = 0x01;
constexpr size_t kMaxEncryptedTrack = 248;  // the largest multiple of 8 a length byte holds
constexpr size_t kNameSize = 26;

struct ReadFaults {
    bool badLength = false;   ///< the first track's length byte one more than its length
    bool badPadding = false;  ///< the first present track padded with zero bytes
};

ReplyPart key_reply(uint8_t sequence, uint8_t status) {
    return frame_reply(proto::command::kKeyReply, sequence, {0x01, 0x04, 0x00, status});
}

bool well_formed_injection(const std::vector<uint8_t>& payload) {
    return payload.size() == kInjectionPayload && payload[0] == 0x01 && payload[1] == 0x04 &&
           payload[2] == 0x00;
}

// 2-key triple-DES ECB of the track with PKCS #5 padding (zero bytes for the bad-padding fault).
std::vector<uint8_t> encrypt_track(const std::string& track, const uint8_t* key, bool bad_padding) {
    std::vector<uint8_t> data(track.begin(), track.end());
    // A cut track keeps 247 bytes: one padding byte brings it to 248, whereas 248 bytes of data
    // would grow to 256 and no longer fit the length byte.
    if (data.size() >= kMaxEncryptedTrack) {
        data.resize(kMaxEncryptedTrack - 1);
    }
    // Between 1 and 8: 37 bytes get 3 and become 40, while 40 bytes get 8 and become 48, so a
    // present track never encrypts to nothing.
    const uint8_t pad = static_cast<uint8_t>(8 - data.size() % 8);
    data.insert(data.end(), pad, bad_padding ? 0 : pad);
    for (size_t at = 0; at < data.size(); at += 8) {
        crypto::encrypt_3des_block(std::span<const uint8_t, 16>(key, 16),
                                   std::span<uint8_t, 8>(data.data() + at, 8));
    }
    return data;
}

// The text between the first @p open and the next @p close of @p text ("" when absent).
std::string between(const std::optional<std::string>& text, char open, char close) {
    if (!text) {
        return "";
    }
    const size_t start = text->find(open);
    if (start == std::string::npos) {
        return "";
    }
    const size_t end = text->find(close, start + 1);
    return text->substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

// Cuts or fills to exactly @p size characters: "12345" cut to 4 with keep_right is "2345". Blanks
// are added at the end whichever side is kept.
std::string fixed(std::string text, size_t size, bool keep_right) {
    if (text.size() > size) {
        text = keep_right ? text.substr(text.size() - size) : text.substr(0, size);
    }
    text.resize(size, ' ');
    return text;
}

// The text after the first @p mark in @p text ("" when absent).
std::string after(const std::optional<std::string>& text, char mark) {
    const size_t at = text ? text->find(mark) : std::string::npos;
    return at == std::string::npos ? "" : text->substr(at + 1);
}

// Last four digits of the card number, cardholder name, expiry date YYMM: from track 2
// (";PAN=YYMM...") where present, else from track 1 ("%BPAN^NAME^YYMM...").
std::string clear_fields(const Swipe& swipe) {
    const std::optional<std::string>& t1 = swipe.tracks[0];
    const std::optional<std::string>& t2 = swipe.tracks[1];
    std::string pan = t2 ? t2->substr(0, t2->find('=')) : "";
    pan.erase(0, pan.find_first_not_of(';'));
    std::string expiry = after(t2, '=');
    // Number and expiry are replaced together, so both come from the same track. A track 2 of
    // ";1234567=2512" gives 1234567 and 2512; without its '=' the expiry is empty and track 1 is
    // used for both.
    if (pan.empty() || expiry.empty()) {
        pan = between(t1, 'B', '^');
        expiry = after(std::optional<std::string>(after(t1, '^')), '^');
    }
    // Always 4 + 26 + 4 = 34 characters; the name is looked for on track 1 only and is blank
    // without it.
    return fixed(pan, 4, true) + fixed(between(t1, '^', '^'), kNameSize, false) +
           fixed(expiry, 4, false);
}

std::vector<uint8_t> build_read_payload(const KeyState& keys, uint32_t counter, const Swipe& swipe,
                                        const ReadFaults& faults) {
    uint8_t ksn[10];
    std::memcpy(ksn, keys.baseKsn, sizeof ksn);
    // ORed in, because the top three bits of this byte belong to the KSN. The base must have its
    // counter bits clear, as the injection leaves them. Counter 0x012345 adds 0x01 here and puts
    // 0x23 and 0x45 in the last two bytes.
    ksn[7] |= static_cast<uint8_t>(counter >> 16);
    ksn[8] = static_cast<uint8_t>(counter >> 8);
    ksn[9] = static_cast<uint8_t>(counter);
    uint8_t key[16];
    crypto::WipeOnExit wipe(key, sizeof key);
    crypto::derive_current_key(keys.initialKey, counter, keys.baseKsn, key);

    uint8_t present = 0;
    for (int t = 0; t < 3; ++t) {
        present |= swipe.tracks[t] ? static_cast<uint8_t>(1U << t) : 0;
    }
    const uint8_t header[13] = {0x02,   present, 0x04,   ksn[0], ksn[1], ksn[2], ksn[3],
                                ksn[4], ksn[5],  ksn[6], ksn[7], ksn[8], ksn[9]};
    std::vector<uint8_t> payload(header, header + sizeof header);
    bool first = true;
    for (int t = 0; t < 3; ++t) {
        std::vector<uint8_t> track;
        if (swipe.tracks[t]) {
            track = encrypt_track(*swipe.tracks[t], key, faults.badPadding && first);
        }
        const bool bad_length = faults.badLength && t == 0;
        // An absent track still gets its length byte, normally 0, so a reader can step through
        // three lengths whatever was swiped.
        payload.push_back(static_cast<uint8_t>(track.size() + (bad_length ? 1 : 0)));
        payload.insert(payload.end(), track.begin(), track.end());
        first = first && track.empty();
    }
    const std::string clear = clear_fields(swipe);
    payload.insert(payload.end(), clear.begin(), clear.end());
    return payload;
}

}  // namespace

uint32_t next_dukpt_counter(uint32_t counter) {
    for (uint32_t next = counter + 1; next <= crypto::kCounterMask; ++next) {
        // DUKPT uses only counters with at most ten one bits: after 0x7FE, which has ten, 0x7FF
        // has eleven and is skipped for 0x800. When none is left the result is 0, which
        // dukpt_card_data answers with NAK.
        if (std::popcount(next) <= 10) {
            return next;
        }
    }
    return 0;
}

Reply handle_key_injection(PrinterSim&, PrinterState& state, const Request& request) {
    // A refusal returns before the key state is touched, so an earlier key and its counter stay in
    // use.
    if (state.takeFault(Fault::RefuseKey) || !well_formed_injection(request.payload)) {
        return {key_reply(request.sequence, kRefused)};
    }
    KeyState& keys = state.keys;
    std::memcpy(keys.baseKsn, request.payload.data() + 3, sizeof keys.baseKsn);
    keys.baseKsn[7] &= 0xE0;  // an injected KSN starts its counter at 0
    keys.baseKsn[8] = 0;
    keys.baseKsn[9] = 0;
    std::memcpy(keys.initialKey, request.payload.data() + 13, sizeof keys.initialKey);
    keys.counter = 0;
    keys.injected = true;
    return {key_reply(request.sequence, 0x00)};
}

std::string dukpt_enable_command(PrinterState& state, const std::string& text) {
    // The full text must match; anything else, even an extra blank, leaves the switch as it was.
    if (text == "dukpt_enable 1" || text == "dukpt_enable 0") {
        state.keys.enabled = text.back() == '1';
        return "OK";
    }
    return "ERROR";
}

std::vector<uint8_t> dukpt_read_payload(const KeyState& keys, uint32_t counter,
                                        const Swipe& swipe) {
    return build_read_payload(keys, counter, swipe, {});
}

Reply dukpt_card_data(PrinterState& state, const Request& request, const Swipe& swipe) {
    KeyState& keys = state.keys;
    const uint32_t counter = next_dukpt_counter(keys.counter);
    if (state.takeFault(Fault::Nak) || swipe.fails || !keys.injected || !keys.enabled ||
        counter == 0) {
        return {short_reply(proto::code::kNak, false)};
    }
    // Stored only once the read is accepted, so a refused swipe uses up no counter. The faults
    // below spoil the payload, but the counter has moved on by then.
    keys.counter = counter;
    ReadFaults faults;
    faults.badLength = state.takeFault(Fault::BadLength);
    faults.badPadding = state.takeFault(Fault::BadPadding);
    std::vector<uint8_t> payload = build_read_payload(keys, counter, swipe, faults);
    if (state.takeFault(Fault::LongPayload)) {
        payload.push_back(0x00);
    } else if (state.takeFault(Fault::ShortPayload)) {
        payload.pop_back();
    }
    return {frame_reply(proto::command::kCardRead, request.sequence, payload)};
}

void register_key_handlers(PrinterSim& sim) {
    sim.setFrameHandler(proto::command::kKeyInject, handle_key_injection);
    sim.withState([](PrinterState& state) {
        state.cardReads["30"] = dukpt_card_data;
        state.textCommands["dukpt_enable"] = dukpt_enable_command;
    });
}

}  // namespace k40::sim
