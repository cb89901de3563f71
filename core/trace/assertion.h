// The assertion stop: ends the program when a condition that callers guarantee does not hold.
// Data from the printer or the user never reaches it.
#pragma once

#include <cstdint>
#include <string>

namespace k40::trace {

/// Where the core's messages for the user go. The window installs a message box, the command-line
/// tool and the tests their own; the default writes to the error stream.
class MessageSink {
  public:
    virtual ~MessageSink() = default;
    /// Shows @p text with one OK button; returns when the user has seen it.
    virtual void showMessage(const std::string& text) = 0;
};

/// Installs the sink for messages of the core; null restores the default. Not thread-safe:
/// install it at start-up, before worker threads exist.
void set_message_sink(MessageSink* sink);

/// Shows @p text through the installed message sink.
void show_message(const std::string& text);

/// Formats "Meet unexpect condition, program will exit.\n0:assert_mine.cpp,<line>,ASSERT,FN=<path>,
/// LN=<line>,VL=<value>\r\n" (at most 999 characters), shows it through the message sink and ends
/// the process with exit status -1 (255). Never returns.
[[noreturn]] void assert_stop(const char* path, int line, int value);

/// Checks @p condition; when it does not hold, stops with the caller's file, line and @p value.
#define ASSERT_STOP_UNLESS(condition, value)                                        \
    do {                                                                            \
        if (!(condition)) {                                                         \
            ::k40::trace::assert_stop(__FILE__, __LINE__, static_cast<int>(value)); \
        }                                                                           \
    } while (0)

}  // namespace k40::trace
