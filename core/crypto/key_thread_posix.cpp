// Key threads on POSIX: pthreads on a stack of our own (pthread_attr_setstack) in a SecureBuffer.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "crypto/key_thread.h"
#include "crypto/secure_memory.h"
#include "trace/assertion.h"

namespace k40::crypto {

struct KeyThread::State {
    explicit State(std::function<void()> job)
        : work(std::move(job)),
          page(static_cast<size_t>(sysconf(_SC_PAGESIZE))),
          stack(kKeyThreadStack + page) {}

    std::function<void()> work;
    size_t page;
    SecureBuffer stack;  // the lowest page is the guard
    pthread_t thread{};
    bool running = false;
};

namespace {

void* run_work(void* state) {
    static_cast<KeyThread::State*>(state)->work();
    return nullptr;
}

}  // namespace

KeyThread::KeyThread(std::function<void()> work)
    : state_(std::make_unique<State>(std::move(work))) {
    State& s = *state_;
    require_secure_memory(s.stack.data() != nullptr);
    // An overflow meets the guard page instead of the memory below the stack.
    mprotect(s.stack.data(), s.page, PROT_NONE);
    pthread_attr_t attributes;
    bool started = pthread_attr_init(&attributes) == 0;
    started = started && pthread_attr_setstack(&attributes, s.stack.data() + s.page,
                                               s.stack.size() - s.page) == 0;
    started = started && pthread_create(&s.thread, &attributes, run_work, &s) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        trace::assert_stop(__FILE__, __LINE__, 0);
    }
    s.running = true;
}

KeyThread::~KeyThread() {
    join();
}

void KeyThread::join() {
    State& s = *state_;
    if (!s.running) {
        return;
    }
    pthread_join(s.thread, nullptr);
    s.running = false;
    mprotect(s.stack.data(), s.page, PROT_READ | PROT_WRITE);
    s.stack.wipe();
}

}  // namespace k40::crypto
