// Helpers of the imaging tests: fixture paths, the colours an independent decoder read from a
// fixture, a message sink that records, and a private folder for files a test writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/bmp_reader.h"
#include "temp_folder.h"
#include "trace/assertion.h"

namespace k40::test {

/// Path of a BMP fixture in tests/data/bmp.
std::string bmp_path(const std::string& name);

/// A plain PPM (P3) picture: width x height colours, row by row from the top.
struct PpmPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<imaging::PixelColor> pixels;  ///< blue, green, red, 0 like imageGetPixel

    const imaging::PixelColor& at(int32_t row, int32_t column) const {
        return pixels[static_cast<size_t>(row * width + column)];
    }
};

/// Reads tests/data/bmp/<name>; fails the running test when it is malformed.
PpmPicture read_ppm(const std::string& name);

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

/// The whole content of a file; empty when it cannot be read.
std::vector<uint8_t> read_file_bytes(const std::string& path);

/// The same picture as the bottom-up BMP @p bmp (an info header of 40 bytes or more), stored top
/// row first as some programs write it: the rows in reverse order and the height negated.
std::vector<uint8_t> top_down_copy(const std::vector<uint8_t>& bmp);

}  // namespace k40::test
