// Key memory, the same on every system; the pages themselves are in secure_memory_posix.cpp
// and secure_memory_win.cpp.
#include "crypto/secure_memory.h"

#include "crypto/secure_wipe.h"
#include "trace/assertion.h"

namespace k40::crypto {

void SecureBuffer::wipe() {
    secure_wipe(data_, size_);
}

void require_secure_memory(bool present) {
    ASSERT_STOP_UNLESS(present, 0);
}

}  // namespace k40::crypto
