/*
 * Builds a progress line from two byte counts and an elapsed time. It keeps no state, so rate and
 * time left come from the average since the start, not from recent speed.
 */
#include "app/transfer_text.h"

#include <cstdio>

namespace k40::app {
namespace {

std::string duration_text(int64_t seconds) {
    if (seconds < 60) {
        return std::to_string(seconds) + " s";
    }
    return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
}

std::string rate_text(double bytesPerSecond) {
    char text[32];
    if (bytesPerSecond >= 1024.0) {
        std::snprintf(text, sizeof text, "%.1f KB/s", bytesPerSecond / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    }
    return text;
}

}  // namespace

std::string transfer_text(int64_t bytesSent, int64_t totalBytes, int64_t elapsedMs) {
    std::string text = std::to_string(bytesSent) + " of " + std::to_string(totalBytes) + " bytes";
    // This also keeps both divisors below, elapsedMs and rate, above zero.
    if (bytesSent <= 0 || elapsedMs <= 0) {
        return text;
    }
    const double rate = static_cast<double>(bytesSent) * 1000.0 / static_cast<double>(elapsedMs);
    text += ", " + rate_text(rate);
    if (bytesSent >= totalBytes) {
        // Adding 500 rounds to the nearest second: 1499 ms gives 1 s, 1500 ms gives 2 s.
        return text + ", done in " + duration_text((elapsedMs + 500) / 1000);
    }
    const auto left =
        static_cast<int64_t>(static_cast<double>(totalBytes - bytesSent) / rate + 0.5);
    return text + ", " + duration_text(left) + " left";
}

}  // namespace k40::app
