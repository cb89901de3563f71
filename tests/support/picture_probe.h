// Helpers shared by the window's tall-picture test and the picture benchmark: the header of a
// BMP with a two-colour table, and the process's peak resident memory.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace k40::test {

/// The 62-byte header (file header, info header, two colours) of an uncompressed @p bits-per-pixel
/// BMP of @p width x @p rows pixels whose rows are @p stride bytes; colours as 0x00RRGGBB.
inline std::string indexed_bmp_header(int32_t width, int32_t rows, int32_t stride, int bits,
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
    put32(2, offBits + int64_t{stride} * rows);
    put32(10, offBits);
    put32(14, 40);
    put32(18, width);
    put32(22, rows);
    header[26] = 1;  // planes
    header[28] = static_cast<char>(bits);
    put32(46, 2);  // colours used
    put32(54, colour0);
    put32(58, colour1);
    return header;
}

/// The largest resident memory the process has held (VmHWM; since the last write of "5" to
/// /proc/self/clear_refs), in bytes; 0 when unknown.
inline int64_t peak_memory() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmHWM:") {
            int64_t kb = 0;
            status >> kb;
            return kb * 1024;
        }
    }
    return 0;
}

}  // namespace k40::test
