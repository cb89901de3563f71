#include "port_texts.h"

#include <gtest/gtest.h>

namespace k40::station {
namespace {

// The KSN a printer's frame carried, with the result of the step that sent it when the printer
// did not take it: the ledger holds it spent either way.
TEST(PortTexts, TheKsnSentShowsWithItsStepsResult) {
    struct Case {
        const char* name;
        std::string ksn;
        PortResult result;
        std::string text;
    };
    const Case cases[] = {
        {"none sent", "", PortResult::Failed, ""},
        {"taken", "FFFF9876543210E00001", PortResult::Passed, "KSN FFFF9876543210E00001"},
        {"being sent", "FFFF9876543210E00001", PortResult::Running, "KSN FFFF9876543210E00001"},
        {"refused", "FFFF9876543210E00002", PortResult::Failed,
         "KSN FFFF9876543210E00002 (inject failed)"},
        {"stopped", "FFFF9876543210E00003", PortResult::Stopped,
         "KSN FFFF9876543210E00003 (inject stopped)"},
    };
    for (const Case& c : cases) {
        PortState state;
        state.outcomes = {{"download", PortResult::Passed, "", {}, {}},
                          {"inject", c.result, "why", {}, {}}};
        state.ksn = c.ksn;
        state.ksn_step = c.ksn.empty() ? -1 : 1;
        EXPECT_EQ(port_ksn_text(state), c.text) << c.name;
    }
}

}  // namespace
}  // namespace k40::station
