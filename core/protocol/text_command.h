// The text command exchange: one line of text to the printer in a frame (command 0x9D), one line
// of text back, split into words.
#pragma once

#include <cstdint>

#include "serial/com_port.h"

namespace k40::protocol {

inline constexpr uint32_t kTextReplyWaitMs = 5000;

/// Sends the text in cmdLineText (sequence from textSeq) and splits the reply into @p argv
/// (room for 10 tokens; they point into exchangeBuffer until its next use).
/// @return the number of tokens (0 to 10); -6 no reply within 5000 ms; -7 the reply frame failed
///         the check (a line on the error stream); -86 the reply's command byte is not 0x9D.
int32_t cmd_line_like_trans(serial::PortHandle port, char** argv);

}  // namespace k40::protocol
