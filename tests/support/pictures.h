// Test pictures: the BMP fixtures and the colours an independent decoder read from them, BMP
// files made in the test (a two-colour header, a top-down copy), and the process's peak memory
// that the tall-picture tests and the picture benchmark measure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/bmp_reader.h"

namespace k40::test {

/// Path of a BMP fixture in tests/data/bmp.
std::string bmp_path(const std::string& name);

/// A plain PPM (P3) picture: width x height colours, row by row from the top.
struct PpmPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<imaging::PixelColor> pixels;  ///< blue, green, red, 0 like image_get_pixel

    const imaging::PixelColor& at(int32_t row, int32_t column) const {
        return pixels[static_cast<size_t>(row * width + column)];
    }
};

/// Reads tests/data/bmp/<name>; fails the running test when it is malformed.
PpmPicture read_ppm(const std::string& name);

/// The same picture as the bottom-up BMP @p bmp (an info header of 40 bytes or more), stored top
/// row first as some programs write it: the rows in reverse order and the height negated.
std::vector<uint8_t> top_down_copy(const std::vector<uint8_t>& bmp);

/// The 62-byte header (file header, info header, two colours) of an uncompressed @p bits-per-pixel
/// BMP of @p width x @p rows pixels whose rows are @p stride bytes; colours as 0x00RRGGBB.
std::string indexed_bmp_header(int32_t width, int32_t rows, int32_t stride, int bits,
                               uint32_t colour0, uint32_t colour1);

/// The largest resident memory the process has held (VmHWM; since the last write of "5" to
/// /proc/self/clear_refs), in bytes; 0 when unknown.
int64_t peak_memory();

}  // namespace k40::test
