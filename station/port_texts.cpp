#include "port_texts.h"

namespace k40::station {
namespace {

std::string printers(int count) {
    return std::to_string(count) + (count == 1 ? " printer" : " printers");
}

// " Failed: a, b." for the ports that ended with @p result; "" when there are none.
std::string ports_ended(const std::vector<PortState>& states, PortResult result,
                        const char* caption) {
    std::string list;
    for (const PortState& state : states) {
        if (state.result == result) {
            list += (list.empty() ? "" : ", ") + state.port;
        }
    }
    return list.empty() ? "" : " " + std::string(caption) + ": " + list + ".";
}

}  // namespace

std::string port_step_text(const PortState& state) {
    if (state.step < 0) {
        return state.result == PortResult::Waiting ? "-" : "starting";
    }
    return std::to_string(state.step + 1) + "/" + std::to_string(state.steps) + " " +
           state.step_kind;
}

std::string port_result_text(const PortState& state) {
    std::string text = port_result_word(state.result);
    if (!state.reason.empty() &&
        (state.result == PortResult::Failed || state.result == PortResult::Stopped)) {
        text += ": " + state.reason;
    } else if (state.result == PortResult::Running && !state.note.empty()) {
        text += ": " + state.note;
    }
    return text;
}

std::string port_ksn_text(const PortState& state) {
    if (state.ksn.empty()) {
        return {};
    }
    std::string text = "KSN " + state.ksn;
    if (state.ksn_step >= 0 && static_cast<size_t>(state.ksn_step) < state.outcomes.size()) {
        const StepOutcome& step = state.outcomes[static_cast<size_t>(state.ksn_step)];
        if (step.result == PortResult::Failed || step.result == PortResult::Stopped) {
            text += " (" + step.kind + " " + port_result_word(step.result) + ")";
        }
    }
    return text;
}

std::string station_summary(const std::vector<PortState>& states, int result) {
    int runs = 0;
    int failedRuns = 0;
    bool repeated = false;
    for (const PortState& state : states) {
        runs += state.runs;
        failedRuns += state.failed_runs;
        repeated = repeated || state.runs > 1;
    }
    if (repeated) {
        return printers(runs) + " taken through on " + std::to_string(states.size()) +
               (states.size() == 1 ? " port, " : " ports, ") + std::to_string(failedRuns) +
               " failed." + ports_ended(states, PortResult::Failed, "Failed last");
    }
    const auto total = static_cast<int>(states.size());
    if (result == kStationPassed) {
        return total == 1 ? "The printer passed." : "All " + printers(total) + " passed.";
    }
    int passed = 0;
    for (const PortState& state : states) {
        passed += state.result == PortResult::Passed ? 1 : 0;
    }
    return std::to_string(passed) + " of " + printers(total) + " passed." +
           ports_ended(states, PortResult::Failed, "Failed") +
           ports_ended(states, PortResult::Stopped, "Stopped");
}

}  // namespace k40::station
