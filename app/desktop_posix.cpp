/*
 * Judges by environment variables alone: one that is set to an empty text counts too.
 */
#include <cstdlib>

#include "desktop.h"

namespace k40::app {

bool desktop_available() {
    return std::getenv("QT_QPA_PLATFORM") != nullptr || std::getenv("DISPLAY") != nullptr ||
           std::getenv("WAYLAND_DISPLAY") != nullptr;
}

void attach_parent_console() {}

}  // namespace k40::app
