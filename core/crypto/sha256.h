// SHA-256 (FIPS 180-4), for the digests that pin firmware files and identify what was written to
// a printer.
//
// Thread safety: a Sha256 object belongs to one thread at a time; the functions are pure apart
// from reading the file they are given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace k40::crypto {

inline constexpr size_t kSha256Size = 32;

/// A running SHA-256: update with the message in pieces of any size, then finish once.
class Sha256 {
  public:
    Sha256();
    /// Adds @p size bytes at @p data (which may be null when @p size is 0) to the message.
    void update(const uint8_t* data, size_t size);
    /// Pads the message and @return its digest. The object starts a new message afterwards.
    std::array<uint8_t, kSha256Size> finish();

  private:
    void reset();
    void compress(const uint8_t* block);

    std::array<uint32_t, 8> state_{};
    std::array<uint8_t, 64> block_{};
    size_t used_ = 0;       ///< bytes waiting in block_
    uint64_t length_ = 0;   ///< message length in bytes so far
};

/// @return the SHA-256 of @p bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

/// The file's results.
inline constexpr int kSha256FileOpenFailed = -1;  ///< cannot be opened (errno tells why)
inline constexpr int kSha256FileNotRegular = -2;  ///< a folder or a device, not a file
inline constexpr int kSha256FileReadFailed = -3;  ///< a read failed or the file shrank meanwhile

/// The SHA-256 of the whole file @p path. @param[out] hex 64 lower-case hexadecimal digits on
/// success, unchanged otherwise. @return 0, or one of the file's negative results.
int sha256_file_hex(const std::string& path, std::string& hex);

}  // namespace k40::crypto
