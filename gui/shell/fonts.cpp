/*
 * Builds one font; the style hint and pitch flag steer any substitute.
 */
#include "shell/fonts.h"

namespace k40::gui {

QFont fixed_pitch_font() {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(8);
    return font;
}

}  // namespace k40::gui
