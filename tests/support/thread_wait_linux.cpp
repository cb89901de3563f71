#include "thread_wait.h"

#include "wait_for.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace k40::test {

long this_thread_number() {
    return static_cast<long>(syscall(SYS_gettid));
}

bool wait_until_in_syscall(long thread_number, long syscall_number, int deadline_ms) {
    const std::string path = "/proc/self/task/" + std::to_string(thread_number) + "/syscall";
    return wait_for(
        [&path, syscall_number] {
            std::ifstream file(path);
            long current = -1;
            return file >> current && current == syscall_number;
        },
        std::chrono::milliseconds(deadline_ms), std::chrono::milliseconds(1));
}

}  // namespace k40::test
