#include "app/version.h"

namespace k40::app {

const char* build_date() {
    return __DATE__;
}

const char* build_time() {
    return __TIME__;
}

std::string version_text() {
    return std::string(kVersion) + " (built " + build_date() + " " + build_time() + ")";
}

}  // namespace k40::app
