// Waiting for a condition with a deadline: a test waits for what it needs, never for a fixed time,
// and a late machine only makes it wait longer.
#pragma once

#include <chrono>
#include <thread>

namespace k40::test {

/// Asks @p done every @p step until it answers true or @p deadline has passed.
/// @return whether it answered true.
template <class Done>
bool wait_for(Done done, std::chrono::milliseconds deadline,
              std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(step);  // a poll, not a pause
    }
    return true;
}

}  // namespace k40::test
