// The COM port list of a system that names its ports COM<n>.
#include <algorithm>

#include "serial/com_port.h"
#include "serial/serial_devices.h"

namespace k40::serial {

// Names that com_port_number refuses are dropped without notice. Working on numbers puts COM2
// before COM10, which sorting by text would not.
std::vector<SerialDeviceInfo> com_port_list(const std::vector<std::string>& names,
                                            const std::map<std::string, std::string>& friendly,
                                            const std::set<std::string>& usb) {
    std::vector<uint32_t> numbers;
    for (const std::string& name : names) {
        if (const uint32_t n = com_port_number(name); n != 0) {
            numbers.push_back(n);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    // unique removes only neighbouring duplicates, so it needs the sort above.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::vector<SerialDeviceInfo> ports;
    for (const uint32_t n : numbers) {
        // The name is rebuilt in capitals, so com3 is listed as COM3; the keys in friendly and usb
        // must have that form to match.
        const std::string name = "COM" + std::to_string(n);
        const auto description = friendly.find(name);
        ports.push_back({name, description != friendly.end() ? description->second : "", "",
                         usb.count(name) != 0});
    }
    return ports;
}

}  // namespace k40::serial
