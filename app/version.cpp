#include "app/version.h"

namespace k40::app {

const char* build_date() {
    return __DATE__;
}

const char* build_time() {
    return __TIME__;
}

}  // namespace k40::app
