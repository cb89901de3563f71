/*
 * Zeroes memory with explicit_bzero; a null pointer or zero size does nothing.
 */
#include "crypto/secure_wipe.h"

#include <string.h>

namespace k40::crypto {

void secure_wipe(void* data, size_t size) {
    if (data != nullptr && size > 0) {
        explicit_bzero(data, size);
    }
}

}  // namespace k40::crypto
