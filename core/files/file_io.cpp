#include "files/file_io.h"

namespace k40::files {

std::string folder_of(const std::string& path) {
    const size_t separator = path.rfind(kPathSeparator);
    if (separator == std::string::npos) {
        return ".";
    }
    return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

}  // namespace k40::files
