// Why a port could not be opened, as one line of text; the facts come from the system's part
// (open_failure_posix.cpp, open_failure_win.cpp).
#include "serial/open_failure.h"

#include "serial/com_port.h"

namespace k40::serial {
namespace {

// A reason must be read on the thread whose open failed; any other thread sees its own text, empty
// until it records one.
thread_local std::string lastOpenError;

std::string problem_text(const OpenFailureFacts& f) {
    switch (f.problem) {
        case OpenProblem::NoDevice:
            return "no such device; check the name and that the adapter is plugged in";
        case OpenProblem::PermissionDenied:
            // Tested first, since without a group name the usermod command below would have a gap
            // in it.
            if (f.group.empty()) {
                return "permission denied";
            }
            if (f.groupMayUse) {
                return "permission denied; join the group '" + f.group +
                       "' that owns it (sudo usermod -aG " + f.group + " " + f.user +
                       "), then log in again";
            }
            return "permission denied; only its owner '" + f.owner + "' may open it";
        case OpenProblem::Busy:
            // Goes before the holder test, so that a port held here is never reported as another
            // process even if holderPid is set too.
            if (f.heldHere) {
                return "busy; this program already has it open";
            }
            if (f.holderPid > 0) {
                return "busy; process " + std::to_string(f.holderPid) + " (" + f.holderName +
                       ") has it open";
            }
            return "busy; another program has it open";
        case OpenProblem::NotSerial:
            return "not a serial device";
        case OpenProblem::LineRefused:
            return "the device refused the line settings (" + std::to_string(f.baud) + " baud)";
        case OpenProblem::Other:
            break;
    }
    // Only Other leaves the switch by break; the other cases return their own text and ignore
    // systemError.
    return system_error_text(f.systemError);
}

}  // namespace

std::string open_failure_text(const OpenFailureFacts& facts) {
    std::string text = com_display_name(facts.path) + ": " + problem_text(facts);
    // Works on the finished text, so breaks in the path, group, owner or process name are all
    // caught; "a\r\nb" becomes "a", two spaces, "b".
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';  // one line, whatever a name holds
        }
    }
    return text;
}

void set_last_open_error(std::string reason) {
    lastOpenError = std::move(reason);
}

// Returns a copy, which a later open on this thread cannot change; reading does not clear the
// reason.
std::string com_last_open_error() {
    return lastOpenError;
}

}  // namespace k40::serial
