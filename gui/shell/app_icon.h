// The window icon: a receipt printer with its paper and a card, drawn here (no image files).
#pragma once

#include <QIcon>

namespace k40::gui {

/// @return the icon in the sizes the window system asks for (16 to 256 pixels).
QIcon app_icon();

}  // namespace k40::gui
