#include "crypto/secure_memory.h"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "crypto/secure_wipe.h"
#include "trace/assert_mine.h"

namespace k40::crypto {

int32_t forbid_process_dumps() {
    int32_t result = kDumpsForbidden;
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        result = kDumpableNotCleared;
    }
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_CORE, &none) != 0) {
        result = kCoreLimitNotCleared;
    }
    return result;
}

SecureBuffer::SecureBuffer(size_t size) {
    if (size == 0) {
        return;
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t mapped = (size + page - 1) / page * page;
    void* pages = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        return;
    }
    // Best effort, each on its own: a system that refuses one still gets the others.
    madvise(pages, mapped, MADV_DONTDUMP);
    madvise(pages, mapped, MADV_WIPEONFORK);
    locked_ = mlock(pages, mapped) == 0;
    data_ = static_cast<uint8_t*>(pages);
    size_ = size;
    mapped_ = mapped;
}

SecureBuffer::~SecureBuffer() {
    if (data_ == nullptr) {
        return;
    }
    secure_wipe(data_, mapped_);
    if (locked_) {
        munlock(data_, mapped_);
    }
    munmap(data_, mapped_);
}

void SecureBuffer::wipe() {
    secure_wipe(data_, size_);
}

void require_secure_memory(bool present) {
    ASSERT_STOP_UNLESS(present, 0);
}

}  // namespace k40::crypto
