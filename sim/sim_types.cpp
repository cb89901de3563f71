/*
 * Turns lines and names typed by people into the simulator's Swipe and Fault values; neither
 * function keeps state, and unusable text shows in the return value alone.
 */
#include "sim_types.h"

#include <array>
#include <utility>

namespace k40::sim {

bool parse_swipe_line(const std::string& raw, Swipe& swipe) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    // The '#' counts only as the very first character. Returning here leaves the caller's swipe
    // untouched.
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') {
        return false;
    }
    // Clears tracks left by an earlier line when the caller reuses one Swipe.
    swipe = Swipe{};
    if (line == "FAIL") {
        swipe.fails = true;
        return true;
    }
    size_t start = 0;
    for (int track = 0; track < 3; ++track) {
        const size_t bar = line.find('|', start);
        // For "A||C" the bars are at 1 and 2: the first field is "A", the second has length 0 and
        // stays absent, and the third takes the rest, "C". Anything after a third bar is dropped.
        const std::string field = line.substr(start, bar == std::string::npos ? bar : bar - start);
        if (!field.empty()) {
            swipe.tracks[track] = field;
        }
        if (bar == std::string::npos) {
            break;
        }
        start = bar + 1;
    }
    return true;
}

std::optional<Fault> fault_from_name(const std::string& name) {
    static const std::array<std::pair<const char*, Fault>, 16> kNames = {{
        {"no-reply", Fault::NoReply},
        {"no-done", Fault::NoDone},
        {"corrupt", Fault::CorruptFrame},
        {"nak", Fault::Nak},
        {"split", Fault::SplitReply},
        {"refuse-mode", Fault::RefuseMode},
        {"fail-erase", Fault::FailErase},
        {"drop-block", Fault::DropBlock},
        {"drop-block-always", Fault::DropBlockAlways},
        {"late-block", Fault::LateBlock},
        {"refuse-block", Fault::RefuseBlock},
        {"refuse-key", Fault::RefuseKey},
        {"bad-length", Fault::BadLength},
        {"bad-padding", Fault::BadPadding},
        {"long-payload", Fault::LongPayload},
        {"short-payload", Fault::ShortPayload},
    }};
    for (const auto& [text, fault] : kNames) {
        if (name == text) {
            return fault;
        }
    }
    return std::nullopt;
}

}  // namespace k40::sim
