/*
 * Yields the initial key for one operation: the entered key itself for Ipek, or one derived from
 * it and a KSN for Bdk.
 */
#include "keys/initial_key.h"

#include <cstring>

#include "trace/assertion.h"
#include "trace/trace.h"

namespace k40::keys {

int32_t generate_ikey(const DukptTask& task, const uint8_t* ksn, std::span<uint8_t, 16> ikey,
                      KeyInputType type) {
    ASSERT_STOP_UNLESS(type == task.inputType, static_cast<int>(type));
    // The ksn argument is not read for Ipek, so it has no effect there.
    if (type == KeyInputType::Ipek) {
        std::memcpy(ikey.data(), task.key, kKeySize);
        return 0;
    }
    const uint8_t* base = ksn != nullptr ? ksn : task.ksn;
    crypto::derive_ipek(task.key, std::span<const uint8_t, 10>(base, kKsnSize), ikey);
    trace::trace_hex_dump("Generate IKEY:", ikey.data(), kKeySize, true);
    return 0;
}

}  // namespace k40::keys
