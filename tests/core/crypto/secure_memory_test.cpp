// Key memory protection: an undumpable process, and locked buffers that a child never sees.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "crypto/secure_memory.h"

namespace k40::crypto {
namespace {

// Runs @p check in a child process (the protections last for the rest of a process, and must
// not reach the other tests). @return the child's exit status.
int in_child(const std::function<int()>& check) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(check());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SecureMemory, ProcessHoldingKeysCannotBeDumped) {
    EXPECT_EQ(in_child([] {
                  if (forbid_process_dumps() != kDumpsForbidden) {
                      return 1;
                  }
                  rlimit core{};
                  getrlimit(RLIMIT_CORE, &core);
                  if (core.rlim_cur != 0 || core.rlim_max != 0) {
                      return 2;
                  }
                  return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 3;
              }),
              0);
}

TEST(SecureMemory, BufferIsZeroedLockedAndLeftOutOfChildren) {
    SecureBuffer buffer(48);
    ASSERT_EQ(buffer.size(), 48u);
    ASSERT_NE(buffer.data(), nullptr);
    for (size_t i = 0; i < buffer.size(); ++i) {
        EXPECT_EQ(buffer.data()[i], 0) << i;
    }
    rlimit memlock{};
    getrlimit(RLIMIT_MEMLOCK, &memlock);
    if (geteuid() == 0 || memlock.rlim_cur >= static_cast<rlim_t>(sysconf(_SC_PAGESIZE))) {
        EXPECT_TRUE(buffer.locked());
    }
    std::memset(buffer.data(), 0xA5, buffer.size());
    // A child process (a program started from here) finds zeros where the key was.
    uint8_t* key = buffer.data();
    EXPECT_EQ(in_child([key] {
                  for (int i = 0; i < 48; ++i) {
                      if (key[i] != 0) {
                          return 1;
                      }
                  }
                  return 0;
              }),
              0);
    EXPECT_EQ(buffer.data()[47], 0xA5);
    buffer.wipe();
    EXPECT_EQ(buffer.data()[47], 0);
}

TEST(SecureMemory, SecureObjectIsBuiltAndDestroyedInItsBuffer) {
    struct Key {
        explicit Key(int& destroyed) : destroyed_(destroyed) {}
        ~Key() { ++destroyed_; }
        int& destroyed_;
        uint8_t bytes[16] = {};
    };
    int destroyed = 0;
    {
        Secure<Key> key(destroyed);
        key->bytes[0] = 1;
        EXPECT_EQ((*key).bytes[0], 1);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(key.get()) % sysconf(_SC_PAGESIZE), 0u);
    }
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace k40::crypto
