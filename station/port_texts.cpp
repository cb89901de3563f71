/*
 * Puts the state of the ports into words and keeps no state of its own. station_summary joins two
 * parts: ports_summary, which picks one of three wordings for the ports, and reconciliation_text
 * for the run list. The list helpers bring their own leading space or comma, and ports_ended and
 * first_pass_text return an empty string when they have no port to name, so ports_summary can join
 * the pieces without testing them.
 */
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

// " First pass: a 3 of 3, b 1 of 2." for the ports that took printers the first time in the run.
std::string first_pass_text(const std::vector<PortState>& states) {
    std::string list;
    for (const PortState& state : states) {
        // A port with no first pass counted is left out; for the others the number passed comes
        // before the number taken, so 1 passed out of 2 reads "1 of 2".
        if (state.first_pass > 0) {
            list += (list.empty() ? "" : ", ") + state.port + " " +
                    std::to_string(state.first_pass_passed) + " of " +
                    std::to_string(state.first_pass);
        }
    }
    return list.empty() ? "" : " First pass: " + list + ".";
}

constexpr size_t kSerialsNamed = 5;  // a long list is counted, its first few named

// ", 2 failed (SN-2, SN-7)": the count of @p serials and the first few of them.
std::string serials_counted(const std::vector<std::string>& serials, const char* what) {
    std::string text = ", " + std::to_string(serials.size()) + " " + what;
    // An empty list still gives its count, such as ", 0 refused", without brackets.
    if (serials.empty()) {
        return text;
    }
    text += " (";
    for (size_t i = 0; i < serials.size() && i < kSerialsNamed; ++i) {
        text += (i == 0 ? "" : ", ") + serials[i];
    }
    // Five serials are all named and end with ")"; with seven, the first five are followed by ",
    // ...)" while the count in front still says 7.
    return text + (serials.size() > kSerialsNamed ? ", ...)" : ")");
}

}  // namespace

std::string reconciliation_text(const RunReconciliation& r) {
    if (r.run_list.empty()) {
        return "";
    }
    return "Run list " + r.run_list + ": " + std::to_string(r.done.size()) + " done" +
           serials_counted(r.failed, "failed") + serials_counted(r.refused, "refused") +
           serials_counted(r.never_seen, "never seen") + ".";
}

std::string port_step_text(const PortState& state) {
    if (state.step < 0) {
        return state.result == PortResult::Waiting ? "-" : "starting";
    }
    return std::to_string(state.step + 1) + "/" + std::to_string(state.steps) + " " +
           state.step_kind;
}

std::string port_result_text(const PortState& state) {
    std::string text = port_result_word(state.result);
    // The reason is shown for these three results alone, and the note while running, so a text
    // left in either field does not show beside another result.
    if (!state.reason.empty() &&
        (state.result == PortResult::Failed || state.result == PortResult::Stopped ||
         state.result == PortResult::Refused)) {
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
    // When no outcome is held at that index, the KSN stands without a remark.
    if (state.ksn_step >= 0 && static_cast<size_t>(state.ksn_step) < state.outcomes.size()) {
        const StepOutcome& step = state.outcomes[static_cast<size_t>(state.ksn_step)];
        // The sending step's own result counts, not the port's: a port that failed at a later step
        // shows its KSN without a remark.
        if (step.result == PortResult::Failed || step.result == PortResult::Stopped) {
            text += " (" + step.kind + " " + port_result_word(step.result) + ")";
        }
    }
    return text;
}

// The ports' part of station_summary.
static std::string ports_summary(const std::vector<PortState>& states, int result) {
    int runs = 0;
    int failedRuns = 0;
    bool repeated = false;
    for (const PortState& state : states) {
        runs += state.runs;
        failedRuns += state.failed_runs;
        // One port with more than one run switches the whole summary to the repeat wording,
        // whatever the result. Runs of 3 and 2 with one failure read "5 printers taken through on
        // 2 ports, 1 failed."
        repeated = repeated || state.runs > 1;
    }
    if (repeated) {
        return printers(runs) + " taken through on " + std::to_string(states.size()) +
               (states.size() == 1 ? " port, " : " ports, ") + std::to_string(failedRuns) +
               " failed." + ports_ended(states, PortResult::Failed, "Failed last") +
               first_pass_text(states);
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

std::string station_summary(const std::vector<PortState>& states, int result,
                            const RunReconciliation& reconciliation) {
    const std::string listed = reconciliation_text(reconciliation);
    return ports_summary(states, result) + (listed.empty() ? "" : " " + listed);
}

}  // namespace k40::station
