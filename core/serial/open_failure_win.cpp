// The facts of an open failure on Windows. A COM port another program holds answers "access
// denied" (the driver's exclusive open); which program holds it, Windows does not tell a user
// program.
#include <windows.h>

#include "serial/open_failure.h"

namespace k40::serial {

DeviceHolder find_device_holder(const std::string&) {
    return {};
}

OpenFailureFacts gather_open_failure(const std::string& path, OpenProblem problem, int system_error,
                                     int32_t baud) {
    OpenFailureFacts facts;
    facts.path = path;
    facts.problem = problem;
    facts.systemError = system_error;
    facts.baud = baud;
    return facts;
}

std::string system_error_text(int error) {
    char text[512] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "system error " + std::to_string(error) : message;
}

}  // namespace k40::serial
