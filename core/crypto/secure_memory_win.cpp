// Key memory on Windows: a process whose memory other programs may not open and whose crash
// reports hold no heap (WerSetFlags), and pages that are locked in memory (VirtualLock), left out
// of crash dumps where the system offers it (WerRegisterExcludedMemoryBlock, Windows 10 and later)
// and wiped with SecureZeroMemory.
#include <windows.h>
// clang-format off
#include <sddl.h>
// clang-format on

#include "crypto/secure_memory.h"
#include "crypto/secure_wipe.h"

namespace k40::crypto {
namespace {

// Everyone may wait for the process, ask its name and end it; nobody gets more (no reading or
// writing of its memory, no thread of theirs in it, no debugging). Administrators holding the
// debug privilege pass any DACL, as root passes PR_SET_DUMPABLE on POSIX.
constexpr const char* kProcessAccess = "D:P(A;;0x101001;;;WD)";

// WER_FAULT_REPORTING_FLAG_NOHEAP of the Windows SDK's werapi.h.
constexpr DWORD kReportsWithoutHeap = 1;

bool restrict_process_access() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kProcessAccess, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return false;
    }
    const BOOL set =
        SetKernelObjectSecurity(GetCurrentProcess(), DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    return set != 0;
}

// The error reporting functions are looked up, not linked: WerRegisterExcludedMemoryBlock and
// its counterpart exist from Windows 10 on, and the program must still start on an older system.
using SetReportFlags = HRESULT(WINAPI*)(DWORD);
using ExcludeBlock = HRESULT(WINAPI*)(const void*, DWORD);
using IncludeBlock = HRESULT(WINAPI*)(const void*);

FARPROC kernel_function(const char* name) {
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel != nullptr ? GetProcAddress(kernel, name) : nullptr;
}

bool reports_without_heap() {
    const FARPROC found = kernel_function("WerSetFlags");
    return found != nullptr && SUCCEEDED(reinterpret_cast<SetReportFlags>(
                                   reinterpret_cast<void*>(found))(kReportsWithoutHeap));
}

void exclude_from_dumps(const void* pages, size_t size) {
    if (const FARPROC found = kernel_function("WerRegisterExcludedMemoryBlock")) {
        reinterpret_cast<ExcludeBlock>(reinterpret_cast<void*>(found))(pages,
                                                                       static_cast<DWORD>(size));
    }
}

void include_in_dumps(const void* pages) {
    if (const FARPROC found = kernel_function("WerUnregisterExcludedMemoryBlock")) {
        reinterpret_cast<IncludeBlock>(reinterpret_cast<void*>(found))(pages);
    }
}

}  // namespace

int32_t forbid_process_dumps() {
    int32_t result = kDumpsForbidden;
    if (!restrict_process_access()) {
        result = kDumpableNotCleared;
    }
    if (!reports_without_heap()) {
        result = kCoreLimitNotCleared;
    }
    return result;
}

SecureBuffer::SecureBuffer(size_t size) {
    if (size == 0) {
        return;
    }
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    const size_t mapped = (size + page - 1) / page * page;
    void* pages = VirtualAlloc(nullptr, mapped, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (pages == nullptr) {
        return;
    }
    exclude_from_dumps(pages, mapped);
    locked_ = VirtualLock(pages, mapped) != 0;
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
        VirtualUnlock(data_, mapped_);
    }
    include_in_dumps(data_);
    VirtualFree(data_, 0, MEM_RELEASE);
}

}  // namespace k40::crypto
