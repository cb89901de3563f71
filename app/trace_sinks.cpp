// The trace outputs named by a configuration value; the console and terminals are in
// trace_sinks_posix.cpp and trace_sinks_win.cpp.
#include "trace_sinks.h"

#include <cstring>

#include "console_sink.h"

namespace k40::app {
namespace {

constexpr const char* kConsoleToken = "CONSOLE";
constexpr const char* kSeparators = " \t,;";

}  // namespace

std::FILE* open_trace_sink(const std::string& token) {
    std::FILE* stream =
        token == kConsoleToken ? detail::open_console() : std::fopen(token.c_str(), "w");
    if (stream == nullptr) {
        return nullptr;
    }
    if (stream != stderr) {  // already unbuffered; its buffering must not change after use
        std::setvbuf(stream, nullptr, _IONBF, 0);
    }
    if (token.find("dev") != std::string::npos) {
        detail::reset_terminal(stream);
    }
    return stream;
}

std::vector<std::FILE*> open_sink_list(const std::string& value) {
    std::vector<std::FILE*> sinks;
    size_t at = value.find_first_not_of(kSeparators);
    while (at != std::string::npos) {
        const size_t end = value.find_first_of(kSeparators, at);
        std::FILE* sink = open_trace_sink(value.substr(at, end - at));
        if (sink != nullptr) {
            sinks.push_back(sink);
        }
        at = value.find_first_not_of(kSeparators, end);
    }
    return sinks;
}

void close_sink_list(std::vector<std::FILE*>& sinks) {
    for (std::FILE* sink : sinks) {
        if (sink != stderr) {
            std::fclose(sink);
        }
    }
    sinks.clear();
}

}  // namespace k40::app
