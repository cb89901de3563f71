/*
 * Backs each captured stream with a temporary file that is written through a FILE and read back by
 * path while still open. CaptureStreams plugs three of them into the trace module for as long as
 * it lives.
 */
#include "capture_streams.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "environment.h"
#include "trace/trace.h"

namespace k40::test {

MemoryStream::MemoryStream() : folder_(make_temp_folder("k40-stream-")) {
    path_ = (std::filesystem::path(folder_) / "stream").string();
    stream_ = std::fopen(path_.c_str(), "w+b");
}

MemoryStream::~MemoryStream() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string MemoryStream::text() const {
    // The reader opens the file separately and would miss bytes still buffered in stream_.
    std::fflush(stream_);
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CaptureStreams::CaptureStreams() {
    trace::set_trace_sinks({trace_.stream()});
    trace::set_error_stream(error_.stream());
    trace::set_output_stream(output_.stream());
}

CaptureStreams::~CaptureStreams() {
    // This body runs before the members are destroyed, so the trace module lets go of the streams
    // before they are closed.
    trace::set_trace_sinks({});
    trace::set_error_stream(nullptr);
    trace::set_output_stream(nullptr);
}

}  // namespace k40::test
