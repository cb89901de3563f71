// Splitting a text reply of the printer into words, like a program's argument vector.
#pragma once

namespace k40::protocol {

/// Splits the NUL-terminated text at the start of exchangeBuffer in place at blanks, tabs, line
/// feeds, carriage returns and commas, storing each token's address in @p argv (room for 10).
/// Stops at 10 tokens, leaving the rest of the text as it was.
/// @return the number of tokens, 0 to 10.
int cmd_line_like_split(char** argv);

}  // namespace k40::protocol
