// Files for the download tests: byte patterns and AP2 files, in a TempFolder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace k40::download::test {

using k40::test::TempFolder;

/// @p count bytes of a pattern that differs from file to file (@p seed).
std::vector<uint8_t> pattern(size_t count, uint8_t seed);

/// An "AP2" file: the 32-byte header (magic, @p address, the image length) and @p image.
std::vector<uint8_t> ap2_file(uint32_t address, const std::vector<uint8_t>& image);

}  // namespace k40::download::test
