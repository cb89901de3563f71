/*
 * Holds the one set of link variables that the exchanges share. The counters outlive a single
 * exchange, so a new run starts from known values only after reset_link_state.
 */
#include "protocol/link_state.h"

#include <cstring>

namespace k40::protocol {

namespace {
// Like every counter, textSeq starts at 0; its first advance gives '0'.
constexpr char kTextSeqStart = 0;
}  // namespace

std::array<uint8_t, kExchangeBufferSize> exchangeBuffer{};
int dataSeq = 0;
int cardSeq = 0;
char textSeq = kTextSeqStart;
char cmdLineText[kCmdLineTextSize] = {};
char* cmdLineArgv[kMaxCmdLineTokens + 1] = {};
MsrTrackResult msrTrackResult = {};

// After '9' the increment gives ':', which lies outside the digits and so becomes '0'.
char next_text_seq() {
    ++textSeq;
    if (textSeq < '0' || textSeq > '9') {
        textSeq = '0';
    }
    return textSeq;
}

void reset_link_state() {
    exchangeBuffer.fill(0);
    dataSeq = 0;
    cardSeq = 0;
    textSeq = kTextSeqStart;
    std::memset(cmdLineText, 0, sizeof cmdLineText);
    std::memset(cmdLineArgv, 0, sizeof cmdLineArgv);
    std::memset(&msrTrackResult, 0, sizeof msrTrackResult);
}

}  // namespace k40::protocol
