/*
 * Builds the second path to try, under HOME or in /etc; an empty HOME gives
 * "/K40DeviceManager.ini".
 */
#include "config_file.h"
#include "config_reader.h"

namespace k40::app::detail {

std::string fallback_config_path(const char* home) {
    if (home == nullptr) {
        return std::string("/etc/") + kConfigFileName;
    }
    std::string path = home;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path + kConfigFileName;
}

}  // namespace k40::app::detail
