// The transfer line beside a download's progress bar: bytes written, rate and time left.
#pragma once

#include <cstdint>
#include <string>

namespace k40::app {

/// "<sent> of <total> bytes, <rate>, <time> left", for example
/// "12288 of 262144 bytes, 4.1 KB/s, 1 min 2 s left". The rate and the time left are left out
/// while nothing has been sent or no time has passed; at the end it says "done in <time>".
std::string transfer_text(int64_t bytesSent, int64_t totalBytes, int64_t elapsedMs);

}  // namespace k40::app
