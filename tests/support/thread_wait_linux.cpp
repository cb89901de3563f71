#include "thread_wait.h"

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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    const std::string path = "/proc/self/task/" + std::to_string(thread_number) + "/syscall";
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(path);
        long current = -1;
        if (file >> current && current == syscall_number) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace k40::test
