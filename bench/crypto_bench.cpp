// DES and triple-DES blocks per second beside OpenSSL's libcrypto on the same machine, and DUKPT
// transaction-key derivations per second for the worst valid counter.
//
// Our functions build their key schedules on every call (no key material outlives a call), so
// the single-block figures include a key schedule; the OpenSSL figures are given both ways:
// with the key set up once, and with the key set up for every block.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "crypto/des_cipher.h"
#include "crypto/dukpt_derivation.h"

namespace {

std::vector<uint8_t> random_bytes(size_t n) {
    std::mt19937 random(46);
    std::vector<uint8_t> out(n);
    for (auto& b : out) {
        b = static_cast<uint8_t>(random());
    }
    return out;
}

void BM_DesEncryptBlock(benchmark::State& state) {
    const auto key = random_bytes(8);
    auto block = random_bytes(8);
    for (auto _ : state) {
        k40::crypto::des_encrypt_block(std::span<const uint8_t, 8>(key.data(), 8),
                                       std::span<const uint8_t, 8>(block.data(), 8),
                                       std::span<uint8_t, 8>(block.data(), 8));
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TdesEncryptBlock(benchmark::State& state) {
    const auto key = random_bytes(16);
    auto block = random_bytes(8);
    for (auto _ : state) {
        k40::crypto::encrypt_3des_block(std::span<const uint8_t, 16>(key.data(), 16),
                                        std::span<uint8_t, 8>(block.data(), 8));
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// Decryption of a buffer of range(0) blocks: one schedule for all of them.
void BM_TdesDecryptEcb(benchmark::State& state) {
    const auto key = random_bytes(16);
    auto data = random_bytes(static_cast<size_t>(state.range(0)) * 8);
    for (auto _ : state) {
        k40::crypto::decrypt_3des_ecb(data.data(), static_cast<int32_t>(data.size()), key.data(),
                                      16);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// OpenSSL ECB over range(0) blocks; range(1) = 1 sets the key up again for every call.
void openssl_ecb(benchmark::State& state, const char* name, size_t key_size) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const auto key = random_bytes(key_size);
    auto data = random_bytes(static_cast<size_t>(state.range(0)) * 8);
    std::vector<uint8_t> out(data.size() + 8);
    if (cipher == nullptr || ctx == nullptr ||
        EVP_EncryptInit_ex2(ctx, cipher, key.data(), nullptr, nullptr) != 1) {
        state.SkipWithError("OpenSSL refused the cipher");
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
        return;
    }
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    const bool rekey = state.range(1) != 0;
    for (auto _ : state) {
        if (rekey) {
            EVP_EncryptInit_ex2(ctx, nullptr, key.data(), nullptr, nullptr);
        }
        int n = 0;
        EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
}

// Plain DES-ECB lives in OpenSSL's legacy provider, loaded for this comparison only.
void BM_OpenSslDesEcb(benchmark::State& state) {
    static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* const standard = OSSL_PROVIDER_load(nullptr, "default");
    if (legacy == nullptr || standard == nullptr) {
        state.SkipWithError("OpenSSL's legacy provider is not installed");
        return;
    }
    openssl_ecb(state, "DES-ECB", 8);
}

void BM_OpenSslTdes2Ecb(benchmark::State& state) {
    openssl_ecb(state, "DES-EDE-ECB", 16);
}

// 0x1FF800 has ten 1 bits, the most a valid counter has: twenty single-DES encryptions, each
// with its own key schedule.
void BM_DukptTransactionKeyWorstCounter(benchmark::State& state) {
    const auto ikey = random_bytes(16);
    const std::vector<uint8_t> base = {0xFF, 0xFF, 0x98, 0x76, 0x54, 0x32, 0x10, 0xE0, 0, 0};
    std::vector<uint8_t> key(16);
    for (auto _ : state) {
        k40::crypto::derive_current_key(std::span<const uint8_t, 16>(ikey.data(), 16), 0x1FF800,
                                        std::span<const uint8_t, 10>(base.data(), 10),
                                        std::span<uint8_t, 16>(key.data(), 16));
        benchmark::DoNotOptimize(key.data());
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_DesEncryptBlock);
BENCHMARK(BM_TdesEncryptBlock);
BENCHMARK(BM_TdesDecryptEcb)->Arg(1)->Arg(32);
BENCHMARK(BM_OpenSslDesEcb)->Args({1, 1})->Args({1, 0})->Args({32, 0});
BENCHMARK(BM_OpenSslTdes2Ecb)->Args({1, 1})->Args({1, 0})->Args({32, 0});
BENCHMARK(BM_DukptTransactionKeyWorstCounter);

BENCHMARK_MAIN();
