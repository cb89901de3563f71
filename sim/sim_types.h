// The vocabulary of the printer simulator: requests it receives, replies it sends, card swipes
// and the faults it can be told to make.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace k40::sim {

/// One message received from the tool: a short message (C0 code C1) or a frame.
struct Request {
    bool isFrame = false;
    uint8_t code = 0;          ///< short message code
    uint8_t command = 0;       ///< frame command byte
    uint8_t sequence = 0;      ///< frame sequence byte
    int32_t decodeResult = 0;  ///< result of the frame check; not 0: the frame was damaged
    std::vector<uint8_t> payload;
    std::vector<uint8_t> wire;  ///< the bytes as they came over the line
};

/// One burst of a reply, sent after a pause.
struct ReplyPart {
    std::vector<uint8_t> bytes;
    uint32_t pauseBeforeMs = 0;
    bool isFrame = false;  ///< a whole frame (the corrupt-frame fault applies to it)
};
using Reply = std::vector<ReplyPart>;

/// One card swipe: the tracks the card carries (absent tracks empty), or a failed read.
struct Swipe {
    std::optional<std::string> tracks[3];
    bool fails = false;  ///< the printer could not read the card: it answers NAK
};

/// Parses a swipe line: up to three tracks separated by '|' (an empty field is an absent track),
/// or the word "FAIL" for a failed read. @return false for a blank or comment ('#') line.
bool parse_swipe_line(const std::string& line, Swipe& swipe);

/// Faults the simulator makes on request, each for the next request it applies to.
enum class Fault {
    NoReply,          ///< ignore the next request entirely
    NoDone,           ///< data frame: send the receipt but never the done message (a download
                      ///< block is written)
    CorruptFrame,     ///< next framed reply: one payload bit flipped (the check fails)
    Nak,              ///< next card read: NAK instead of card data
    SplitReply,       ///< next framed reply: a pause of 300 ms in its middle
    RefuseMode,       ///< next download mode switch: answered 00 C0 15 C1
    FailErase,        ///< next flash erase: done message with status '1'
    DropBlock,        ///< the chosen download block goes unanswered once (arm_block_fault)
    DropBlockAlways,  ///< the chosen download block goes unanswered every time
    LateBlock,        ///< the chosen download block is written, its reply comes after the
                      ///< tool's wait for the receipt
    RefuseBlock,      ///< the chosen download block is not written: done status '1'
    RefuseKey,        ///< next key injection: answered with status 01 (key refused)
    BadLength,        ///< next DUKPT read: track 1's length byte one more than its length
    BadPadding,       ///< next DUKPT read: the first track padded with zero bytes
    LongPayload,      ///< next DUKPT read: one byte more than the lengths announce
    ShortPayload,     ///< next DUKPT read: one byte less than the lengths announce
};

/// @return the fault named @p name ("no-reply", "no-done", "corrupt", "nak", "split",
///         "refuse-mode", "fail-erase", "drop-block", "drop-block-always", "late-block",
///         "refuse-block", "refuse-key",
///         "bad-length", "bad-padding", "long-payload", "short-payload").
std::optional<Fault> fault_from_name(const std::string& name);

}  // namespace k40::sim
