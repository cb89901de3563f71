// Captures everything the library writes: the trace sinks, the error stream and the output
// stream, and the messages it shows, for the life of the object.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "trace/assertion.h"

namespace k40::test {

/// A stream whose bytes can be read back whole at any time: a temporary file of its own (the same
/// on every system), removed with the object.
class MemoryStream {
  public:
    MemoryStream();
    ~MemoryStream();
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    std::FILE* stream() const { return stream_; }
    /// Everything written so far.
    std::string text() const;

  private:
    std::string folder_;
    std::string path_;
    std::FILE* stream_ = nullptr;
};

class CaptureStreams {
  public:
    CaptureStreams();
    ~CaptureStreams();
    CaptureStreams(const CaptureStreams&) = delete;
    CaptureStreams& operator=(const CaptureStreams&) = delete;

    std::string trace() const { return trace_.text(); }
    std::string error() const { return error_.text(); }
    std::string output() const { return output_.text(); }
    /// Everything of the three streams.
    std::string all() const { return trace() + error() + output(); }

  private:
    MemoryStream trace_;
    MemoryStream error_;
    MemoryStream output_;
};

/// Records the core's messages while it lives.
class RecordingSink final : public trace::MessageSink {
  public:
    RecordingSink() { trace::set_message_sink(this); }
    ~RecordingSink() override { trace::set_message_sink(nullptr); }
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;

    void showMessage(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

}  // namespace k40::test
