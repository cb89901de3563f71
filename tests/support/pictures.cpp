/*
 * Reads the picture fixtures and makes BMP data for tests. Expected colours come from text PPM
 * files and are stored in the decoder's order, blue first. BMP fields are read and written byte by
 * byte, least significant first, so the result does not depend on the machine's byte order.
 */
#include "pictures.h"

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
    // EXPECT notes the failure and goes on; the loop below then stops as soon as the stream has
    // failed.
    EXPECT_TRUE(in && magic == "P3" && maxValue == 255) << name;
    for (int32_t i = 0; in && i < picture.width * picture.height; ++i) {
        int red = 0;
        int green = 0;
        int blue = 0;
        in >> red >> green >> blue;
        picture.pixels.push_back({static_cast<uint8_t>(blue), static_cast<uint8_t>(green),
                                  static_cast<uint8_t>(red), 0});
    }
    EXPECT_EQ(picture.pixels.size(), static_cast<size_t>(picture.width * picture.height)) << name;
    return picture;
}

namespace {

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
    // The top byte is widened to unsigned first, since shifting it by 24 as an int could reach the
    // sign bit.
    return static_cast<uint32_t>(bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
                                 (static_cast<uint32_t>(bytes[at + 3]) << 24));
}

}  // namespace

std::vector<uint8_t> top_down_copy(const std::vector<uint8_t>& bmp) {
    const uint32_t offBits = le32(bmp, 10);
    const auto width = static_cast<int32_t>(le32(bmp, 18));
    const auto height = static_cast<int32_t>(le32(bmp, 22));
    const int32_t bits = bmp[28] | (bmp[29] << 8);
    // Rows are padded to whole groups of four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) /
    // 32 is 3, and the row takes 12 bytes.
    const size_t stride = static_cast<size_t>((bits * width + 31) / 32 * 4);
    std::vector<uint8_t> copy = bmp;
    for (int32_t row = 0; row < height; ++row) {
        const auto from = bmp.begin() + offBits + static_cast<ptrdiff_t>(stride) * row;
        // Rows are read from bmp and not from copy, so none is overwritten before it is used. With
        // 3 rows, row 0 goes to place 2 and row 1 stays.
        std::copy(from, from + static_cast<ptrdiff_t>(stride),
                  copy.begin() + offBits + static_cast<ptrdiff_t>(stride) * (height - 1 - row));
    }
    // A negative height marks a BMP as top-down. Unsigned subtraction gives the two's complement
    // bits: 2 becomes 0xFFFFFFFE, which reads as -2.
    const uint32_t negated = 0U - static_cast<uint32_t>(height);
    for (size_t i = 0; i < 4; ++i) {
        copy[22 + i] = static_cast<uint8_t>(negated >> (8 * i));
    }
    return copy;
}

std::string indexed_bmp_header(int32_t width, int32_t rows, int32_t stride, int bits,
                               uint32_t colour0, uint32_t colour1) {
    const int32_t offBits = 14 + 40 + 8;
    std::string header(static_cast<size_t>(offBits), '\0');
    auto put32 = [&header](size_t at, int64_t value) {
        for (size_t i = 0; i < 4; ++i) {
            header[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    header[0] = 'B';
    header[1] = 'M';
    // The product is taken in 64 bits so that a very tall picture does not overflow an int; put32
    // stores the low 32 bits.
    put32(2, offBits + int64_t{stride} * rows);
    put32(10, offBits);
    put32(14, 40);
    put32(18, width);
    put32(22, rows);
    header[26] = 1;  // planes
    header[28] = static_cast<char>(bits);
    put32(46, 2);  // colours used
    // Written low byte first, 0x00112233 becomes 33 22 11 00, the blue, green, red, 0 order of a
    // BMP colour table.
    put32(54, colour0);
    put32(58, colour1);
    return header;
}

int64_t peak_memory() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmHWM:") {
            int64_t kb = 0;
            status >> kb;
            // The kernel gives the figure in kB: 2048 is returned as 2097152.
            return kb * 1024;
        }
    }
    return 0;
}

}  // namespace k40::test
