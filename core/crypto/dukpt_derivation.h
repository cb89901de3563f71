// The host side of DUKPT (ANSI X9.24-1, 2-key triple-DES keys): the initial key (IPEK) from a
// base derivation key and a key serial number (KSN), and the transaction key of one card read
// from the initial key and the read's KSN.
//
// KSN: 10 bytes, left byte first; the transaction counter is its low 21 bits (the five low bits
// of byte 7, bytes 8 and 9). A base KSN has all 21 counter bits zero. Keys are 16 bytes.
//
// Thread safety: every function is a pure function of its arguments and may be called from any
// thread. Intermediate keys are wiped before each function returns; the caller owns and wipes
// the key buffers it passes.
#pragma once

#include <cstdint>
#include <span>

namespace k40::crypto {

inline constexpr int32_t kKsnSize = 10;
inline constexpr int32_t kDukptKeySize = 16;
inline constexpr uint32_t kCounterMask = 0x1FFFFF;  ///< the 21 counter bits

/// Takes the transaction counter out of @p ksn: clears its 21 counter bits, leaving a base KSN.
/// @return the counter (0 .. 0x1FFFFF).
uint32_t split_ksn_counter(std::span<uint8_t, 10> ksn);

/// The non-reversible key generation process of ANSI X9.24-1: replaces @p key by the next key for
/// the 8-byte KSN register @p ksn_register.
void nrkgp(std::span<uint8_t, 16> key, std::span<const uint8_t, 8> ksn_register);

/// The transaction key of a read: the PIN-encryption variant (ANSI X9.24-1) of the current key
/// that @p initial_key and the @p counter under @p base_ksn give.
/// @param[out] transaction_key  16 bytes, owned by the caller (may not overlap @p initial_key)
/// @return 0. A counter wider than 21 bits is a caller's error and ends the program (assert_stop).
int32_t derive_current_key(std::span<const uint8_t, 16> initial_key, uint32_t counter,
                           std::span<const uint8_t, 10> base_ksn,
                           std::span<uint8_t, 16> transaction_key);

/// The initial key (ANSI X9.24-1) of @p bdk for @p ksn; only KSN bytes 0-7 are used, and the
/// caller passes a base KSN.
/// @param[out] ipek  16 bytes, owned by the caller (may not overlap @p bdk)
/// @return 0.
int32_t derive_ipek(std::span<const uint8_t, 16> bdk, std::span<const uint8_t, 10> ksn,
                    std::span<uint8_t, 16> ipek);

}  // namespace k40::crypto
