// Files for a test in a folder of their own, removed with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace k40::download::test {

class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    /// Writes @p bytes to the file @p name in the folder. @return its path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

/// @p count bytes of a pattern that differs from file to file (@p seed).
std::vector<uint8_t> pattern(size_t count, uint8_t seed);

/// An "AP2" file: the 32-byte header (magic, @p address, the image length) and @p image.
std::vector<uint8_t> ap2_file(uint32_t address, const std::vector<uint8_t>& image);

}  // namespace k40::download::test
