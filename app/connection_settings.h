// The connection settings: which port, at which rate, how large a download block may be, and a
// timeout value that is kept and shown but used by no exchange.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace k40::app {

/// Names of the values in the settings store.
inline constexpr const char* kComValue = "COM";
inline constexpr const char* kBaudValue = "BAUD";
inline constexpr const char* kTimeoutValue = "TIMEOUT";
inline constexpr const char* kFrameSizeValue = "FRAMESIZE";
inline constexpr const char* kDeviceValue = "DEVICE";  ///< a device path chosen by the user

/// The values written when the store is created.
inline constexpr int32_t kCreatePortIndex = 255;
inline constexpr int32_t kCreateBaudRate = 115200;
inline constexpr int32_t kCreateTimeout = 240;
inline constexpr int32_t kCreateFrameSize = 3500;

/// The rates offered, in this order.
inline constexpr std::array<int32_t, 5> baudChoices = {9600, 19200, 38400, 57600, 115200};

/// The highest port index (COM50); a larger one means no port.
inline constexpr int32_t kMaxPortIndex = 49;

struct ConnectionSettings {
    int32_t portIndex = kCreatePortIndex;  ///< 0 to 49 for COM1 to COM50; other values: none
    int32_t baudRate = kCreateBaudRate;    ///< one of baudChoices
    int32_t frameSize = 0;                 ///< payload bytes per download block, 1 to 9999
    int32_t timeoutSetting = 0;            ///< 1 to 500, used by no exchange
    std::string device;                    ///< a device path to open instead of COMn; may be empty
};

}  // namespace k40::app
