// The platform-independent part of the port module: process-wide values, rates, opening by number.
#include "serial/com_port.h"

#include <string>
#include <string_view>

#include <algorithm>
#include <array>
#include <cctype>

#include "serial/open_failure.h"

namespace k40::serial {

std::atomic<PortHandle> sharedPort{INVALID_PORT};
std::atomic<int32_t> portIndex{255};
std::atomic<int32_t> baudRate{115200};

namespace {
constexpr unsigned long kMaxComNumber = 256;  // the highest port number Windows gives
constexpr std::array<int32_t, 15> kStandardRates = {110,   300,   600,    1200,   2400,
                                                    4800,  9600,  14400,  19200,  38400,
                                                    56000, 57600, 115200, 128000, 256000};
}  // namespace

bool is_standard_baud(int32_t rate) {
    return std::find(kStandardRates.begin(), kStandardRates.end(), rate) != kStandardRates.end();
}

int32_t com_valid_baud() {
    // One load serves both the check and the result, so a change by another thread in between
    // cannot let an unchecked rate through.
    const int32_t rate = baudRate.load();
    return is_standard_baud(rate) ? rate : -1;
}

uint32_t com_port_number(const std::string& name) {
    // At most three digits can follow the prefix, so the number conversion below cannot overflow.
    // Refusing a '0' in first place rules out COM0 as well as COM01.
    if (name.size() < 4 || name.size() > 6 || name[3] == '0') {
        return 0;
    }
    for (size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) {
            return 0;
        }
    }
    // The conversion alone would stop at the first non-digit and read COM1a as 1, so the rest must
    // be digits throughout. COM256 then passes the last check and COM257 gives 0.
    if (name.find_first_not_of("0123456789", 3) != std::string::npos) {
        return 0;
    }
    const unsigned long n = std::stoul(name.substr(3));
    return n <= kMaxComNumber ? static_cast<uint32_t>(n) : 0;
}

std::string line_lost_text(const std::string& reason) {
    return "The printer's line was lost: " + reason;
}

std::string line_lost_message(PortHandle port) {
    const std::string reason = com_line_lost(port);
    return reason.empty() ? std::string() : line_lost_text(reason);
}

std::string com_display_name(const std::string& device) {
    constexpr const char* kDevicePrefix = "\\\\.\\";  // \\.\ before a port's name
    const std::string_view prefix(kDevicePrefix);
    // The prefix is removed only when a valid port name follows, so other device paths stay whole.
    // The rest keeps its case: com13 behind the prefix comes back as com13.
    if (device.size() > prefix.size() && device.compare(0, prefix.size(), prefix) == 0 &&
        com_port_number(device.substr(prefix.size())) != 0) {
        return device.substr(prefix.size());
    }
    return device;
}

PortHandle com_open_number(uint32_t n, int32_t baud) {
    // Zero must stop here, because com_port_name may compute n - 1, which would wrap to
    // 4294967295. The error text is set here since com_open_name is not reached.
    if (n == 0) {
        set_last_open_error("COM0: no such port; ports are numbered from 1");
        return INVALID_PORT;
    }
    return com_open_name(com_port_name(n).c_str(), baud);
}

}  // namespace k40::serial
