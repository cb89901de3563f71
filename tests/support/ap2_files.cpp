/*
 * Builds download files as bytes in memory: a repeatable pattern, and an image placed behind a
 * header whose three words are stored least significant byte first.
 */
#include "ap2_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "download/download_file.h"

namespace k40::download::test {

std::vector<uint8_t> pattern(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        // Without i / 251 the bytes would repeat every 256. With it and seed 0, byte 0 is 0 but
        // byte 256 is 1.
        bytes[i] = static_cast<uint8_t>((i * 7 + seed * 31 + i / 251) & 0xFF);
    }
    return bytes;
}

std::vector<uint8_t> ap2_file(uint32_t address, const std::vector<uint8_t>& image) {
    std::vector<uint8_t> file(kAp2HeaderSize + image.size(), 0);
    const uint32_t words[3] = {kAp2Magic, address, static_cast<uint32_t>(image.size())};
    for (int w = 0; w < 3; ++w) {
        for (int b = 0; b < 4; ++b) {
            file[static_cast<size_t>(4 * w + b)] = static_cast<uint8_t>(words[w] >> (8 * b));
        }
    }
    std::copy(image.begin(), image.end(), file.begin() + kAp2HeaderSize);
    return file;
}

}  // namespace k40::download::test
