// Fonts the pages share.
#pragma once

#include <QFont>

namespace k40::gui {

/// The fixed-pitch font of data and comment fields: 8-point "Courier New", or the closest
/// fixed-pitch font the system has.
QFont fixed_pitch_font();

}  // namespace k40::gui
