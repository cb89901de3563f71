// Whether the program runs where a window can be shown.
#pragma once

namespace k40::app {

/// @return true when a window can be shown: on Windows always (a session has its desktop);
///         elsewhere when a display is named (DISPLAY, WAYLAND_DISPLAY) or Qt is given a
///         platform of its own (QT_QPA_PLATFORM, for example offscreen).
bool desktop_available();

/// Gives a program without a console of its own (the window on Windows) the console it was
/// started from for its standard streams, when they lead nowhere; elsewhere does nothing.
void attach_parent_console();

}  // namespace k40::app
