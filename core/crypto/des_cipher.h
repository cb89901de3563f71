// DES (FIPS 46-3) and triple-DES EDE (ANSI X9.52, NIST SP 800-67) as the key management uses
// them: single-block encryption for the DUKPT derivation, and ECB decryption with removal of
// PKCS #5 padding for the encrypted card tracks. Nothing here encrypts more than one block, chains
// blocks or adds padding.
//
// Keys are 8 bytes (DES), 16 bytes (2-key triple-DES: K1 K2, K3 = K1) or 24 bytes (K1 K2 K3); the
// parity bits are ignored. Every call builds its key schedules in its own frame and wipes them
// before it returns, so no key material outlives the call.
//
// Thread safety: every function may be called from any thread (reentrant, no shared state).
#pragma once

#include <cstdint>
#include <span>

namespace k40::crypto {

inline constexpr int32_t kBlockSize = 8;
inline constexpr int32_t kTdesKeySize = 16;
inline constexpr int32_t kTdes3KeySize = 24;

/// Result of decrypt_3des_inner: the padding byte is 0, above 8 or above the length.
inline constexpr int32_t kBadPaddingLength = -9;
/// Result of decrypt_3des_inner: the padding bytes are not all equal.
inline constexpr int32_t kBadPaddingBytes = -11;

/// DES encryption of the 8-byte @p in under @p key into @p out (may be the same buffer as @p in).
/// Cannot fail.
void des_encrypt_block(std::span<const uint8_t, 8> key, std::span<const uint8_t, 8> in,
                       std::span<uint8_t, 8> out);

/// Replaces @p block by E_K1(D_K2(E_K1(block))) under the 2-key triple-DES @p key. @return 8.
int32_t encrypt_3des_block(std::span<const uint8_t, 16> key, std::span<uint8_t, 8> block);

/// Decrypts the @p length bytes of @p buffer (owned by the caller) in place, block by block (ECB),
/// under @p key of @p key_length bytes (16 or 24).
/// @return @p length (0 decrypts nothing). A length that is not a multiple of 8 or a key length
///         other than 16 or 24 is a caller's error and ends the program (assert_stop).
int32_t decrypt_3des_ecb(uint8_t* buffer, int32_t length, const uint8_t* key, int32_t key_length);

/// Decrypts the @p length bytes of @p buffer in place with the 2-key @p key and judges the
/// PKCS #5 padding. The padding bytes stay in the buffer.
/// @return the plaintext length (@p length less the padding, 0 for one whole padding block);
///         kBadPaddingLength (-9, with the line "...,error,padding_len=%d,crypt_len=%d" on the
///         error stream) or kBadPaddingBytes (-11, no line). A length that is not positive or
///         not a multiple of 8 is a caller's error and ends the program (assert_stop).
int32_t decrypt_3des_inner(uint8_t* buffer, int32_t length, std::span<const uint8_t, 16> key);

/// As decrypt_3des_inner, but every failure is written to the error stream ("...,after
/// decrypt_3des_inner error, plain_buf_len=%d") and reported as -9.
int32_t decrypt_3des(uint8_t* buffer, int32_t length, std::span<const uint8_t, 16> key);

}  // namespace k40::crypto
