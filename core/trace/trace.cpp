/*
 * Formats trace text and writes it to the installed sinks or to the error or output stream. One
 * shared Streams instance holds the sink list and both replacement streams, and its mutex is held
 * through each write, so a setter waits for a write in progress. The error, output and hex dump
 * paths build their text before taking the lock; trace_printf formats under it, once it has found
 * a sink.
 */
#include "trace/trace.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

#include "trace/text_stream.h"

namespace k40::trace {
namespace {

struct Streams {
    std::mutex lock;
    std::vector<std::FILE*> sinks;
    std::FILE* error = nullptr;   // null: standard error
    std::FILE* output = nullptr;  // null: standard output
};

// Built on first use, so tracing also works while other files' static objects are being
// constructed.
Streams& streams() {
    static Streams instance;
    return instance;
}

// The first pass only measures, on a copy because it uses up the argument list. The extra
// character takes the terminating NUL and is then popped: "abc" needs 3, gets 4 and returns 3. A
// format error or an empty result gives "".
std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0) {
        return {};
    }
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.pop_back();
    return text;
}

// Writes the text as one piece so that lines of different threads never interleave.
void write_whole(std::FILE* stream, const std::string& text) {
    write_text(stream, text);
}

// Takes a pointer to the member rather than its value, so that the stream is read under the lock.
void write_to(std::FILE* Streams::*member, std::FILE* fallback, const std::string& text) {
    Streams& s = streams();
    std::lock_guard<std::mutex> guard(s.lock);
    std::FILE* stream = s.*member != nullptr ? s.*member : fallback;
    write_whole(stream, text);
}

}  // namespace

const char* source_base_name(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') {
            base = p + 1;
        }
    }
    return base;
}

int trace_printf(const char* format, ...) {
    Streams& s = streams();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.sinks.empty()) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    for (std::FILE* sink : s.sinks) {
        write_whole(sink, text);
    }
    return 0;
}

int trace_err_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_to(&Streams::error, stderr, vformat(format, args));
    va_end(args);
    return 0;
}

int trace_out_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    write_to(&Streams::output, stdout, vformat(format, args));
    va_end(args);
    return 0;
}

void trace_hex_dump(const char* label, const uint8_t* bytes, int32_t count, bool header_only) {
    std::string text = std::string(label) + " " + std::to_string(count) + " bytes:\r\n";
    if (!header_only && bytes != nullptr) {
        // A count of 20 gives two rows: 16 bytes, then 4 bytes and twelve three-character blanks,
        // which keep the text column aligned.
        for (int32_t row = 0; row < count; row += 16) {
            std::string chars;
            for (int32_t i = row; i < row + 16; ++i) {
                if (i < count) {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, "%02x ", bytes[i]);
                    text += hex;
                    chars += std::isprint(bytes[i]) != 0 ? static_cast<char>(bytes[i]) : '.';
                } else {
                    text += "   ";
                }
            }
            text += " " + chars + "\r\n";
        }
    }
    write_to(&Streams::output, stdout, text);
}

void set_trace_sinks(std::vector<std::FILE*> sinks) {
    Streams& s = streams();
    std::lock_guard<std::mutex> guard(s.lock);
    // Once this returns, trace_printf no longer uses a stream dropped from the list.
    s.sinks = std::move(sinks);
}

std::vector<std::FILE*> trace_sinks() {
    Streams& s = streams();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.sinks;
}

void set_error_stream(std::FILE* stream) {
    Streams& s = streams();
    std::lock_guard<std::mutex> guard(s.lock);
    s.error = stream;
}

void set_output_stream(std::FILE* stream) {
    Streams& s = streams();
    std::lock_guard<std::mutex> guard(s.lock);
    s.output = stream;
}

}  // namespace k40::trace
