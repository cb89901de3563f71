// The station's messages in the words of the window: the supervisor and its checks speak to
// k40ctl's user of command-line options ("--port", "--repeat", "-y"); the window names its own
// controls instead. k40ctl's texts stay as they are.
#pragma once

#include <QString>

#include <string>

namespace k40::gui {

/// @p text (a refusal or a result of the station) with each command-line phrase the station uses
/// replaced by the window's control that does the same.
QString window_wording(const std::string& text);

}  // namespace k40::gui
