// Download files made in a test: byte patterns, and AP2 files with their header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace k40::download::test {

/// @p count bytes of a pattern that differs from file to file (@p seed).
std::vector<uint8_t> pattern(size_t count, uint8_t seed);

/// An "AP2" file: the 32-byte header (magic, @p address, the image length) and @p image.
std::vector<uint8_t> ap2_file(uint32_t address, const std::vector<uint8_t>& image);

}  // namespace k40::download::test
