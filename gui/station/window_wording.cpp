/*
 * Swaps known phrases in a message for other wording by exact substring replacement, and returns a
 * message holding none of them as it came.
 */
#include "station/window_wording.h"

#include <array>
#include <utility>

namespace k40::gui {
namespace {

// The station's command-line phrases, each with the window's words for it.
constexpr std::array<std::pair<const char*, const char*>, 3> kPhrases{{
    {"name one with --port, or take every port with --all-ports",
     "check one in Ports, add one with Other port, or check All ports"},
    {"Run it on one port without --repeat",
     "Check one port only, with Repeat (hot-plug) unchecked"},
    {"give -y to answer Yes", "answer Yes when Start asks it"},
}};

}  // namespace

QString window_wording(const std::string& text) {
    QString worded = QString::fromStdString(text);
    for (const auto& [command, window] : kPhrases) {
        // Matching is case-sensitive, so a phrase worded even slightly differently stays
        // untouched.
        worded.replace(QString::fromUtf8(command), QString::fromUtf8(window));
    }
    return worded;
}

}  // namespace k40::gui
