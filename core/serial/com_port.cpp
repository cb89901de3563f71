// The platform-independent part of the port module: process-wide values, rates and names.
#include "serial/com_port.h"

#include <string>

#include <algorithm>
#include <array>

#include "serial/open_failure.h"

namespace k40::serial {

std::atomic<PortHandle> sharedPort{INVALID_PORT};
std::atomic<int32_t> portIndex{255};
std::atomic<int32_t> baudRate{115200};

namespace {
constexpr std::array<int32_t, 15> kStandardRates = {110,   300,   600,    1200,   2400,
                                                    4800,  9600,  14400,  19200,  38400,
                                                    56000, 57600, 115200, 128000, 256000};
}

bool is_standard_baud(int32_t rate) {
    return std::find(kStandardRates.begin(), kStandardRates.end(), rate) != kStandardRates.end();
}

int32_t com_valid_baud() {
    const int32_t rate = baudRate.load();
    return is_standard_baud(rate) ? rate : -1;
}

std::string com_port_name(uint32_t n) {
    return "/dev/ttyS" + std::to_string(n - 1);
}

PortHandle com_open_number(uint32_t n, int32_t baud) {
    if (n == 0) {
        set_last_open_error("COM0: no such port; ports are numbered from 1");
        return INVALID_PORT;
    }
    return com_open_name(com_port_name(n).c_str(), baud);
}

}  // namespace k40::serial
