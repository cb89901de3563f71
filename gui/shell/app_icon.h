// The window icon: the same pictures as the installed icon (dist/icons), compiled in.
#pragma once

#include <QIcon>

namespace k40::gui {

/// @return the icon in the sizes the window system asks for (16 to 256 pixels).
QIcon app_icon();

}  // namespace k40::gui
