// A worker thread for work with key material that leaves no key byte on a stack once it has
// ended. A thread's stack outlives it (the C library keeps ended threads' stacks for new ones),
// and nothing wipes what the work left there; so the work runs on a stack that is wiped when it
// ends. On POSIX the stack is a SecureBuffer (locked, left out of dumps and child processes, a
// guard page at its low end) that is wiped as soon as the thread has been joined. On Windows,
// where a thread's stack cannot be supplied, the thread wipes the committed part of its own stack
// below the frame that ran the work before it ends.
//
// Thread safety: a KeyThread is started and joined by the thread that made it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace k40::crypto {

/// Size of a key thread's stack (POSIX): room for any exchange with the printer.
inline constexpr size_t kKeyThreadStack = 1024 * 1024;

class KeyThread {
  public:
    /// Starts @p work on a new thread. Stops the process (assert_stop) when no thread or stack
    /// can be had, as for any allocation that cannot fail.
    explicit KeyThread(std::function<void()> work);
    /// Joins the thread when that has not been done.
    ~KeyThread();
    KeyThread(const KeyThread&) = delete;
    KeyThread& operator=(const KeyThread&) = delete;

    /// Waits until the work has ended; its stack is wiped when this returns.
    void join();

    struct State;

  private:
    std::unique_ptr<State> state_;
};

/// Runs @p work on a KeyThread and returns when it has ended and its stack is wiped.
void run_on_key_thread(const std::function<void()>& work);

}  // namespace k40::crypto
