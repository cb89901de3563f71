/*
 * Builds the second path to try; the separators are replaced before the end is tested, so "C:/"
 * becomes "C:\" and gets no second one.
 */
#include <algorithm>

#include "config_file.h"
#include "config_reader.h"

namespace k40::app::detail {

std::string fallback_config_path(const char* home) {
    if (home == nullptr) {
        return std::string("c:\\etc\\") + kConfigFileName;
    }
    std::string path = home;
    std::replace(path.begin(), path.end(), '/', '\\');
    if (path.empty() || path.back() != '\\') {
        path += '/';
    }
    return path + kConfigFileName;
}

}  // namespace k40::app::detail
