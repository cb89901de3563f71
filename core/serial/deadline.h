// Monotonic deadlines for the timed waits of the port module.
#pragma once

#include <chrono>
#include <ctime>

namespace k40::serial::detail {

using Clock = std::chrono::steady_clock;

inline Clock::time_point after_ms(Clock::time_point from, long ms) {
    return from + std::chrono::milliseconds(ms);
}

/// The time left until @p deadline as a timespec for ppoll, never negative.
inline timespec time_left(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    const auto ns =
        left.count() > 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() : 0;
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace k40::serial::detail
