/*
 * Encrypts a zero block under the key and gives out its first three bytes, wiping the full
 * ciphertext block afterwards.
 */
#include "crypto/key_check.h"

#include <cstring>

#include "crypto/des_cipher.h"
#include "crypto/secure_wipe.h"

namespace k40::crypto {

void key_check_value(std::span<const uint8_t, 16> key, std::span<uint8_t, 3> kcv) {
    uint8_t block[8] = {};
    encrypt_3des_block(key, block);
    std::memcpy(kcv.data(), block, kKeyCheckValueSize);
    secure_wipe(block, sizeof block);
}

}  // namespace k40::crypto
