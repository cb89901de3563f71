/*
 * Wraps the single-block DES core into triple-DES block encryption, in-place ECB decryption and
 * padding removal. Decryption runs in layers: decrypt_3des calls decrypt_3des_inner, which
 * decrypts through decrypt_3des_ecb and then checks the padding. Each layer works on the caller's
 * buffer, so its contents are already replaced when a padding error is returned.
 */
#include "crypto/des_cipher.h"

#include "crypto/des_core.h"
#include "crypto/secure_wipe.h"
#include "trace/assertion.h"
#include "trace/trace.h"

namespace k40::crypto {

// The module name this file's trace lines carry, as they always have.
constexpr const char* kTraceModule = "des_wrapper_mine.cpp";
namespace {

// Schedules of triple-DES EDE (ANSI X9.52): K1, K2, K3; a 2-key key has K3 = K1.
struct TdesSchedule {
    DesSchedule k[3];
};

void tdes_key_schedule(const uint8_t* key, int32_t key_length, TdesSchedule& schedule) {
    des_key_schedule(std::span<const uint8_t, 8>(key, 8), schedule.k[0]);
    des_key_schedule(std::span<const uint8_t, 8>(key + 8, 8), schedule.k[1]);
    // Callers must have settled the key length: any value but 24 takes the 2-key path, which reads
    // only 16 bytes.
    const uint8_t* k3 = key_length == kTdes3KeySize ? key + 16 : key;
    des_key_schedule(std::span<const uint8_t, 8>(k3, 8), schedule.k[2]);
}

// D_K1(E_K2(D_K3(y))), in place.
void tdes_decrypt_block(const TdesSchedule& schedule, std::span<uint8_t, 8> block) {
    // K3 was applied last in encryption, so it is undone first. The middle step encrypts because
    // encryption used decryption there.
    des_crypt_block(schedule.k[2], block, block, true);
    des_crypt_block(schedule.k[1], block, block, false);
    des_crypt_block(schedule.k[0], block, block, true);
}

}  // namespace

void des_encrypt_block(std::span<const uint8_t, 8> key, std::span<const uint8_t, 8> in,
                       std::span<uint8_t, 8> out) {
    DesSchedule schedule;
    // Declared after the schedule, the guard is destroyed first, while the schedule's memory is
    // still valid.
    WipeOnExit wipe(&schedule, sizeof schedule);
    des_key_schedule(key, schedule);
    des_crypt_block(schedule, in, out, false);
}

int32_t encrypt_3des_block(std::span<const uint8_t, 16> key, std::span<uint8_t, 8> block) {
    TdesSchedule schedule;
    WipeOnExit wipe(&schedule, sizeof schedule);
    tdes_key_schedule(key.data(), kTdesKeySize, schedule);
    // If both key halves are equal, the first two steps cancel out and the result is single DES.
    des_crypt_block(schedule.k[0], block, block, false);
    des_crypt_block(schedule.k[1], block, block, true);
    des_crypt_block(schedule.k[2], block, block, false);
    return kBlockSize;
}

int32_t decrypt_3des_ecb(uint8_t* buffer, int32_t length, const uint8_t* key, int32_t key_length) {
    ASSERT_STOP_UNLESS(length >= 0 && length % kBlockSize == 0, length);
    ASSERT_STOP_UNLESS(key_length == kTdesKeySize || key_length == kTdes3KeySize, key_length);
    TdesSchedule schedule;
    WipeOnExit wipe(&schedule, sizeof schedule);
    tdes_key_schedule(key, key_length, schedule);
    for (int32_t at = 0; at < length; at += kBlockSize) {
        tdes_decrypt_block(schedule, std::span<uint8_t, 8>(buffer + at, 8));
    }
    return length;
}

// PKCS #5 (RFC 8018, section 6.1.1): 1 to 8 bytes, each holding the padding length.
int32_t decrypt_3des_inner(uint8_t* buffer, int32_t length, std::span<const uint8_t, 16> key) {
    // Zero is refused here, though decrypt_3des_ecb accepts it, because the last byte is read
    // below.
    ASSERT_STOP_UNLESS(length > 0 && length % kBlockSize == 0, length);
    decrypt_3des_ecb(buffer, length, key.data(), kTdesKeySize);
    const int32_t pad = buffer[length - 1];
    if (pad == 0 || pad > kBlockSize || pad > length) {
        trace::trace_err_printf("%d:%s,%d,error,padding_len=%d,crypt_len=%d\n",
                                TRACE_AT(kTraceModule), pad, length);
        return kBadPaddingLength;
    }
    // The check above keeps the start within the buffer. With length 16 and pad 3, bytes 13 to 15
    // are compared and 13 is returned.
    for (int32_t i = length - pad; i < length; ++i) {
        if (buffer[i] != pad) {
            return kBadPaddingBytes;
        }
    }
    return length - pad;
}

int32_t decrypt_3des(uint8_t* buffer, int32_t length, std::span<const uint8_t, 16> key) {
    const int32_t plain = decrypt_3des_inner(buffer, length, key);
    // A result of 0 is an empty plaintext, not an error. The trace keeps the inner code, so -11
    // can still be told from -9 there.
    if (plain < 0) {
        trace::trace_err_printf("%d:%s,%d,after decrypt_3des_inner error, plain_buf_len=%d\n",
                                TRACE_AT(kTraceModule), plain);
        return kBadPaddingLength;
    }
    return plain;
}

}  // namespace k40::crypto
