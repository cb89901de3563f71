// The key check value that technicians compare with the one printed on a key component's form.
//
// Thread safety: a pure function; may be called from any thread.
#pragma once

#include <cstdint>
#include <span>

namespace k40::crypto {

inline constexpr int32_t kKeyCheckValueSize = 3;

/// The first three bytes of the 2-key triple-DES encryption of an all-zero block under @p key.
/// @param[out] kcv  3 bytes, owned by the caller. The key check value reveals nothing usable of
///                  the key and may be shown.
void key_check_value(std::span<const uint8_t, 16> key, std::span<uint8_t, 3> kcv);

}  // namespace k40::crypto
