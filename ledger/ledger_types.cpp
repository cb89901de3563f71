/*
 * Converts injection results to their texts and back through one shared table, and names key input
 * types.
 */
#include "ledger_types.h"

namespace k40::ledger {

namespace {

// Indexed by the value of InjectionResult, so the order must match the enum: Reserved is 0,
// NotSent is 5.
constexpr const char* kResultTexts[] = {"reserved", "accepted",  "refused",
                                        "no reply", "line lost", "not sent"};

}  // namespace

const char* result_text(InjectionResult result) {
    return kResultTexts[static_cast<size_t>(result)];
}

std::optional<InjectionResult> result_from_text(const std::string& text) {
    for (size_t i = 0; i < std::size(kResultTexts); ++i) {
        if (text == kResultTexts[i]) {
            return static_cast<InjectionResult>(i);
        }
    }
    return std::nullopt;
}

const char* input_type_text(KeyInputType type) {
    return type == KeyInputType::Bdk ? "BDK" : "IPEK";
}

}  // namespace k40::ledger
