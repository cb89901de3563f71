/*
 * Computes SHA-256 over a message that arrives in pieces, and gives hexadecimal digests of a byte
 * string or a file. update cuts the input into 64-byte blocks, parking an incomplete one in
 * block_, and compress folds each full block into state_. finish sends the padding through update
 * as well, reads the digest out of state_ and resets the object. Files are read in pieces of at
 * most 64 KiB, so memory use does not grow with the file.
 */
#include "sha256.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/file_io.h"

namespace k40::crypto {
namespace {

// FIPS 180-4 section 4.2.2: the first 32 bits of the fractional parts of the cube roots of the
// first 64 primes.
constexpr std::array<uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Section 5.3.3: the initial hash value.
constexpr std::array<uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must lie in 1 to 31: at 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
constexpr uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

Sha256::Sha256() { reset(); }

void Sha256::reset() {
    state_ = kInitial;
    used_ = 0;
    length_ = 0;
}

// Section 6.2.2: one 512-bit block.
void Sha256::compress(const uint8_t* block) {
    std::array<uint32_t, 64> w{};
    for (size_t t = 0; t < 16; ++t) {
        // Assembled by shifts, so the host's byte order does not matter: bytes 61 62 63 80 (hex)
        // give 0x61626380.
        w[t] = (uint32_t{block[4 * t]} << 24) | (uint32_t{block[4 * t + 1]} << 16) |
               (uint32_t{block[4 * t + 2]} << 8) | uint32_t{block[4 * t + 3]};
    }
    // Each further word depends on words up to 16 places back, so they are filled in ascending
    // order. The unsigned sums wrap modulo 2^32, as the algorithm requires.
    for (size_t t = 16; t < 64; ++t) {
        const uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (size_t t = 0; t < 64; ++t) {
        const uint32_t t1 =
            h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[t] + w[t];
        const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Added to the old state, not stored over it: this chains each block to the ones before it.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

void Sha256::update(const uint8_t* data, size_t size) {
    length_ += size;
    while (size > 0) {
        // Whole blocks skip the copy only while block_ is empty; otherwise they would overtake the
        // bytes waiting there. With 36 bytes waiting, an update of 30 copies 28 to complete the
        // block, compresses it and parks the last 2.
        if (used_ == 0 && size >= block_.size()) {
            compress(data);
            data += block_.size();
            size -= block_.size();
            continue;
        }
        const size_t take = std::min(size, block_.size() - used_);
        std::memcpy(block_.data() + used_, data, take);
        used_ += take;
        data += take;
        size -= take;
        if (used_ == block_.size()) {
            compress(block_.data());
            used_ = 0;
        }
    }
}

// Section 5.1.1: a one bit, zeros, and the message length in bits as 64 bits big-endian.
std::array<uint8_t, kSha256Size> Sha256::finish() {
    // Taken before the padding, because update adds the padding bytes to length_ too.
    const uint64_t bits = length_ * 8;
    const uint8_t one = 0x80;
    update(&one, 1);
    // Stopping at 56 leaves exactly 8 bytes of the block for the length. A message with 55 bytes
    // waiting needs no zeros; with 56 waiting, the 0x80 makes 57 and 63 zeros run on into an extra
    // block.
    const uint8_t zero = 0;
    while (used_ != 56) update(&zero, 1);
    std::array<uint8_t, 8> tail{};
    for (size_t i = 0; i < 8; ++i) tail[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    // These 8 bytes fill the block, so update compresses it and state_ is final when the digest is
    // read below.
    update(tail.data(), tail.size());
    std::array<uint8_t, kSha256Size> digest{};
    for (size_t i = 0; i < 8; ++i) {
        for (size_t j = 0; j < 4; ++j) {
            digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (24 - 8 * j));
        }
    }
    reset();
    return digest;
}

namespace {

std::string to_hex(const std::array<uint8_t, kSha256Size>& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (const uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0f];
    }
    return hex;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    Sha256 sha;
    sha.update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return to_hex(sha.finish());
}

int sha256_file_hex(const std::string& path, std::string& hex) {
    // ReadNoWait: a FIFO named by mistake must not hang the caller at the open.
    const int fd = files::open_file(path, files::OpenMode::ReadNoWait);
    if (fd < 0) return kSha256FileOpenFailed;
    // The size is fixed here: bytes appended to the file later are not hashed.
    const int64_t size = files::regular_file_size(fd);
    if (size < 0) {
        files::close_file(fd);
        return kSha256FileNotRegular;
    }
    Sha256 sha;
    std::vector<uint8_t> buffer(64 * 1024);
    int64_t offset = 0;
    while (offset < size) {
        const size_t want =
            static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), size - offset));
        const size_t got = files::read_at(fd, buffer.data(), want, offset);
        // A short read is fine, since the loop goes on from the new offset. Zero bytes before the
        // expected end must stop it, or it would never finish.
        if (got == 0) {
            files::close_file(fd);
            return kSha256FileReadFailed;
        }
        sha.update(buffer.data(), got);
        offset += static_cast<int64_t>(got);
    }
    files::close_file(fd);
    hex = to_hex(sha.finish());
    return 0;
}

}  // namespace k40::crypto
