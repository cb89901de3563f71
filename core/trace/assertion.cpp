/*
 * Routes messages for the user through one replaceable sink, held in a plain global pointer
 * without a lock, and builds the assertion stop on top of it.
 */
#include "trace/assertion.h"

#include <cstdio>
#include <cstdlib>

#include "trace/trace.h"

namespace k40::trace {

// The module name this file's trace lines carry, as they always have.
constexpr const char* kTraceModule = "assert_mine.cpp";
namespace {

class ErrorStreamSink final : public MessageSink {
  public:
    void showMessage(const std::string& text) override { trace_err_printf("%s", text.c_str()); }
};

ErrorStreamSink default_sink;
MessageSink* installed_sink = &default_sink;

}  // namespace

void set_message_sink(MessageSink* sink) {
    // Null selects the default sink, so show_message can call through the pointer unchecked.
    installed_sink = sink != nullptr ? sink : &default_sink;
}

void show_message(const std::string& text) {
    installed_sink->showMessage(text);
}

void assert_stop(const char* path, int line, int value) {
    char text[1000];
    std::snprintf(
        text, sizeof text,
        "Meet unexpect condition, program will exit.\n%d:%s,%d,ASSERT,FN=%s,LN=%d,VL=%d\r\n",
        TRACE_AT(kTraceModule), path, line, value);
    show_message(text);
    // Static destructors and atexit handlers still run here, but the callers' stack is not
    // unwound.
    std::exit(-1);
}

}  // namespace k40::trace
