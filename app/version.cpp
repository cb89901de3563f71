#include "version.h"

// A package build gives the source's date (SOURCE_DATE_EPOCH); otherwise the compiler's.
#ifndef K40_BUILD_DATE
#define K40_BUILD_DATE __DATE__
#endif
#ifndef K40_BUILD_TIME
#define K40_BUILD_TIME __TIME__
#endif

namespace k40::app {

const char* build_date() {
    return K40_BUILD_DATE;
}

const char* build_time() {
    return K40_BUILD_TIME;
}

std::string version_text() {
    return std::string(kVersion) + " (built " + build_date() + " " + build_time() + ")";
}

}  // namespace k40::app
