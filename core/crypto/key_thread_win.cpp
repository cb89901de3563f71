// Key threads on Windows: the thread wipes the committed pages of its own stack below the frame
// that ran the work (a thread's stack cannot be supplied to CreateThread).
#include <windows.h>

#include <array>
#include <cstdint>
#include <thread>

#include "crypto/key_thread.h"

namespace k40::crypto {

struct KeyThread::State {
    std::thread thread;
};

namespace {

// The frame of wipe_stack_below stays out of what it wipes: everything further than this below
// one of its locals.
constexpr uintptr_t kOwnFrame = 1024;

struct Range {
    char* low = nullptr;
    char* high = nullptr;
};

// The read-write committed regions of the stack that holds @p here, at most 8 (the stack is one
// reservation: reserved pages, the guard page, then the committed pages up to its top).
std::array<Range, 8> committed_stack(const char* here) {
    std::array<Range, 8> ranges{};
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(here, &info, sizeof info) == 0) {
        return ranges;
    }
    char* const base = static_cast<char*>(info.AllocationBase);
    size_t count = 0;
    for (char* at = base; count < ranges.size(); at += info.RegionSize) {
        if (VirtualQuery(at, &info, sizeof info) == 0 || info.AllocationBase != base) {
            break;
        }
        if (info.State == MEM_COMMIT && info.Protect == PAGE_READWRITE) {
            ranges[count++] = {at, at + info.RegionSize};
        }
    }
    return ranges;
}

#if defined(_MSC_VER)
#define K40_NOINLINE __declspec(noinline)
#else
#define K40_NOINLINE __attribute__((noinline))
#endif

K40_NOINLINE void wipe_stack_below() {
    volatile char mark = 0;
    char* const here = const_cast<char*>(&mark);
    const std::array<Range, 8> ranges = committed_stack(here);
    // Computed as an address, not as pointer arithmetic on the one-byte mark.
    char* const limit = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(here) - kOwnFrame);
    for (const Range& range : ranges) {
        char* const high = range.high < limit ? range.high : limit;
        if (range.low != nullptr && range.low < high) {
            SecureZeroMemory(range.low, static_cast<size_t>(high - range.low));
        }
    }
}

}  // namespace

KeyThread::KeyThread(std::function<void()> work) : state_(std::make_unique<State>()) {
    state_->thread = std::thread([job = std::move(work)] {
        job();
        wipe_stack_below();
    });
}

KeyThread::~KeyThread() {
    join();
}

void KeyThread::join() {
    if (state_->thread.joinable()) {
        state_->thread.join();
    }
}

}  // namespace k40::crypto
