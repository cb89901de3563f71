// Key memory protection on Windows: a process other programs cannot read, and locked, zeroed
// pages that are wiped.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "crypto/secure_memory.h"

namespace k40::crypto {
namespace {

size_t page_size() {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    return system.dwPageSize;
}

TEST(SecureMemoryWindows, ProcessHoldingKeysCannotBeReadByOthers) {
    EXPECT_EQ(forbid_process_dumps(), kDumpsForbidden);
    // Opened by its number, as another program would: waiting and asking stay allowed, reading
    // its memory does not.
    const DWORD self = GetCurrentProcessId();
    HANDLE query = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, self);
    EXPECT_NE(query, nullptr);
    if (query != nullptr) {
        CloseHandle(query);
    }
    HANDLE read = OpenProcess(PROCESS_VM_READ, FALSE, self);
    EXPECT_EQ(read, nullptr);
    if (read != nullptr) {
        CloseHandle(read);
    }
}

TEST(SecureMemoryWindows, BufferIsZeroedLockedAndWiped) {
    SecureBuffer buffer(48);
    ASSERT_EQ(buffer.size(), 48u);
    ASSERT_NE(buffer.data(), nullptr);
    for (size_t i = 0; i < buffer.size(); ++i) {
        EXPECT_EQ(buffer.data()[i], 0) << i;
    }
    EXPECT_TRUE(buffer.locked());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % page_size(), 0u);
    std::memset(buffer.data(), 0xA5, buffer.size());
    buffer.wipe();
    EXPECT_EQ(buffer.data()[47], 0);
    EXPECT_EQ(SecureBuffer(0).data(), nullptr);
}

}  // namespace
}  // namespace k40::crypto
