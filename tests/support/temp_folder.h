// A new empty folder for one test, removed with its files when the object ends, and reading
// back a file a test wrote.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace k40::test {

class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// The path of the file @p name in the folder (it need not exist).
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    /// Writes @p bytes to the file @p name in the folder. @return its path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    /// Names of the files in the folder, sorted.
    std::vector<std::string> names() const;

  private:
    std::filesystem::path path_;
};

/// The whole content of a file; empty when it cannot be read.
std::vector<uint8_t> read_file_bytes(const std::string& path);

}  // namespace k40::test
