#include "capture_streams.h"

#include <cstdlib>

#include "trace/trace.h"

namespace k40::test {

CaptureStreams::CaptureStreams() {
    open(trace_);
    open(error_);
    open(output_);
    trace::set_trace_sinks({trace_.stream});
    trace::set_error_stream(error_.stream);
    trace::set_output_stream(output_.stream);
}

CaptureStreams::~CaptureStreams() {
    trace::set_trace_sinks({});
    trace::set_error_stream(nullptr);
    trace::set_output_stream(nullptr);
    close(trace_);
    close(error_);
    close(output_);
}

void CaptureStreams::open(Memory& memory) {
    memory.stream = open_memstream(&memory.data, &memory.size);
}

void CaptureStreams::close(Memory& memory) {
    std::fclose(memory.stream);
    std::free(memory.data);
}

std::string CaptureStreams::read(const Memory& memory) {
    std::fflush(memory.stream);
    return std::string(memory.data, memory.size);
}

}  // namespace k40::test
