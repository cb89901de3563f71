/*
 * Words the result of a run from the ports' final states: a repeated run counts the printers taken
 * through, any other run counts one printer per port.
 */
#include "station/station_texts.h"

namespace k40::gui {
namespace {

using station::PortResult;

std::string printers(int count) {
    return std::to_string(count) + (count == 1 ? " printer" : " printers");
}

// " Failed: a, b." for the ports that ended with @p result; "" when there are none.
std::string ports_ended(const std::vector<station::PortState>& states, PortResult result,
                        const char* caption) {
    // The text returned starts with a space so that it can follow a sentence, and is empty without
    // a match, so the caller can append it unasked.
    std::string list;
    for (const station::PortState& state : states) {
        if (state.result == result) {
            list += (list.empty() ? "" : ", ") + state.port;
        }
    }
    return list.empty() ? "" : " " + std::string(caption) + ": " + list + ".";
}

}  // namespace

std::string station_summary(const std::vector<station::PortState>& states, int result) {
    int runs = 0;
    int failedRuns = 0;
    bool repeated = false;
    for (const station::PortState& state : states) {
        runs += state.runs;
        failedRuns += state.failed_runs;
        repeated = repeated || state.runs > 1;
    }
    // One port with more than one run is enough. Ports with 3 and 1 runs and one failed run give
    // "4 printers taken through on 2 ports, 1 failed."; the list after it names the ports whose
    // last printer failed.
    if (repeated) {
        return printers(runs) + " taken through on " + std::to_string(states.size()) +
               (states.size() == 1 ? " port, " : " ports, ") + std::to_string(failedRuns) +
               " failed." + ports_ended(states, PortResult::Failed, "Failed last");
    }
    const auto total = static_cast<int>(states.size());
    // The result decides here, not a count of the states; a single printer has its own wording.
    if (result == station::kStationPassed) {
        return total == 1 ? "The printer passed." : "All " + printers(total) + " passed.";
    }
    int passed = 0;
    for (const station::PortState& state : states) {
        passed += state.result == PortResult::Passed ? 1 : 0;
    }
    return std::to_string(passed) + " of " + printers(total) + " passed." +
           ports_ended(states, PortResult::Failed, "Failed") +
           ports_ended(states, PortResult::Stopped, "Stopped");
}

}  // namespace k40::gui
