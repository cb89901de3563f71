// Waiting, with a deadline, until another thread of this process blocks in a system call: a test
// that must act while a read is under way waits for that, not for a fixed time.
#pragma once

namespace k40::test {

/// The calling thread's kernel thread number, to hand to another thread.
long this_thread_number();

/// Waits up to @p deadline_ms until thread @p thread_number of this process is inside the system
/// call numbered @p syscall_number (for example SYS_ppoll). @return whether it got there.
bool wait_until_in_syscall(long thread_number, long syscall_number, int deadline_ms = 10000);

}  // namespace k40::test
