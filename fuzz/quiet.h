// The library's diagnostic lines (decoder reports, traces, hex dumps) would flood a fuzzing run
// with millions of lines: the entry points send them nowhere.
#pragma once

#include <cstdio>

#include "trace/trace.h"

namespace k40::fuzz {

inline void silence_library() {
    static std::FILE* quiet = std::fopen("/dev/null", "w");
    trace::set_error_stream(quiet);
    trace::set_output_stream(quiet);
    trace::set_trace_sinks({});
}

}  // namespace k40::fuzz
