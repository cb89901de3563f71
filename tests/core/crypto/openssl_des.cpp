/*
 * Encrypts and decrypts through OpenSSL's EVP interface and makes repeatable test data, giving the
 * tests a second implementation to compare with. Single DES has no path of its own: it triples its
 * key and goes through the triple-DES function. The byte generator keeps its state between calls,
 * so what a call returns depends on the calls made before it.
 */
#include "openssl_des.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <random>

namespace k40::test {

std::vector<uint8_t> openssl_ecb(const std::vector<uint8_t>& key, const std::vector<uint8_t>& data,
                                 bool encrypt) {
    const char* name = key.size() == 16 ? "DES-EDE-ECB" : "DES-EDE3-ECB";
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
        EVP_CIPHER_fetch(nullptr, name, nullptr), EVP_CIPHER_free);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    std::vector<uint8_t> out(data.size() + 16);
    int n = 0;
    int tail = 0;
    // The chain stops at the first step that fails, so a null cipher or context is not used, and n
    // is set before the final call writes at out + n. With padding off the final call adds no
    // bytes.
    const bool ok = cipher && ctx &&
                    EVP_CipherInit_ex2(ctx.get(), cipher.get(), key.data(), nullptr,
                                       encrypt ? 1 : 0, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
                    EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(),
                                     static_cast<int>(data.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) == 1;
    EXPECT_TRUE(ok) << "OpenSSL refused " << name;
    out.resize(ok ? static_cast<size_t>(n + tail) : 0);
    return out;
}

std::vector<uint8_t> openssl_des(const std::vector<uint8_t>& key,
                                 const std::vector<uint8_t>& block) {
    // Encrypt, decrypt, encrypt with one key leaves a single encryption; an 8-byte key becomes 24
    // bytes, which selects DES-EDE3-ECB.
    std::vector<uint8_t> kkk;
    for (int i = 0; i < 3; ++i) {
        kkk.insert(kkk.end(), key.begin(), key.end());
    }
    return openssl_ecb(kkk, block, true);
}

std::vector<uint8_t> random_bytes(size_t n) {
    static std::mt19937 generator(20240615);
    // The distribution draws int because the standard does not allow uint8_t as its type.
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out) {
        b = static_cast<uint8_t>(byte(generator));
    }
    return out;
}

}  // namespace k40::test
