// Captures everything the library writes: the trace sinks, the error stream and the output
// stream, for the life of the object.
#pragma once

#include <cstdio>
#include <string>

namespace k40::test {

class CaptureStreams {
  public:
    CaptureStreams();
    ~CaptureStreams();
    CaptureStreams(const CaptureStreams&) = delete;
    CaptureStreams& operator=(const CaptureStreams&) = delete;

    std::string trace() const { return read(trace_); }
    std::string error() const { return read(error_); }
    std::string output() const { return read(output_); }
    /// Everything of the three streams.
    std::string all() const { return trace() + error() + output(); }

  private:
    struct Memory {
        std::FILE* stream = nullptr;
        char* data = nullptr;
        size_t size = 0;
    };
    static std::string read(const Memory& memory);
    static void open(Memory& memory);
    static void close(Memory& memory);

    Memory trace_;
    Memory error_;
    Memory output_;
};

}  // namespace k40::test
