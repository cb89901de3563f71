// OpenSSL's libcrypto as an independent DES and triple-DES for the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace k40::test {

/// ECB without padding through OpenSSL: a 16-byte key is 2-key triple-DES (DES-EDE-ECB), a
/// 24-byte key 3-key triple-DES (DES-EDE3-ECB); single DES is the 24-byte key K K K. The data
/// length must be a multiple of 8. Fails the running test when OpenSSL refuses.
std::vector<uint8_t> openssl_ecb(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data,
                                 bool encrypt);

/// Single DES encryption of one block through OpenSSL.
std::vector<uint8_t> openssl_des(const std::vector<uint8_t>& key,
                                 const std::vector<uint8_t>& block);

/// @p n random bytes from a fixed-seed generator (the same on every run).
std::vector<uint8_t> random_bytes(size_t n);

}  // namespace k40::test
