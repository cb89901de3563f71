/*
 * Loads fixtures for the imaging tests: a text PPM becomes a list of pixels for comparison with
 * what the BMP reader returns, and a file becomes its raw bytes.
 */
#include "imaging_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "vec_file.h"

namespace k40::test {

std::string bmp_path(const std::string& name) {
    return data_path("bmp/" + name);
}

PpmPicture read_ppm(const std::string& name) {
    std::ifstream in(bmp_path(name));
    std::string magic;
    int maxValue = 0;
    PpmPicture picture;
    in >> magic >> picture.width >> picture.height >> maxValue;
    EXPECT_TRUE(in && magic == "P3" && maxValue == 255) << name;
    // The stream is tested before each pixel, so a header that did not parse adds none.
    for (int32_t i = 0; in && i < picture.width * picture.height; ++i) {
        int red = 0;
        int green = 0;
        int blue = 0;
        in >> red >> green >> blue;
        // The file gives red first; the bytes are turned round to match the order PixelColor
        // holds.
        picture.pixels.push_back({static_cast<uint8_t>(blue), static_cast<uint8_t>(green),
                                  static_cast<uint8_t>(red), 0});
    }
    EXPECT_EQ(picture.pixels.size(), static_cast<size_t>(picture.width * picture.height)) << name;
    return picture;
}

std::vector<uint8_t> read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace k40::test
