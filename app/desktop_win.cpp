#include "app/desktop.h"

namespace k40::app {

bool desktop_available() {
    return true;
}

}  // namespace k40::app
