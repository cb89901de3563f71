/*
 * Zeroes memory with SecureZeroMemory; a null pointer or zero size does nothing.
 */
#include <windows.h>

#include "crypto/secure_wipe.h"

namespace k40::crypto {

void secure_wipe(void* data, size_t size) {
    if (data != nullptr && size > 0) {
        SecureZeroMemory(data, size);
    }
}

}  // namespace k40::crypto
