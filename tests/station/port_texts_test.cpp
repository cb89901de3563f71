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

// A run that took several printers per port counts each port's first passes, so that a bad port
// shows; a run list ends the line with its reconciliation, long lists counted and cut short.
TEST(PortTexts, TheSummaryCountsFirstPassesAndEndsWithTheRunList) {
    PortState good;
    good.port = "/dev/ttyUSB0";
    good.result = PortResult::Passed;
    good.runs = 3;
    good.first_pass = 3;
    good.first_pass_passed = 3;
    PortState bad = good;
    bad.port = "/dev/ttyUSB1";
    bad.failed_runs = 2;
    bad.first_pass = 2;
    bad.first_pass_passed = 0;
    RunReconciliation r;
    r.run_list = "run-42.txt";
    r.done = {"SN-1", "SN-2", "SN-3", "SN-4"};
    r.failed = {"SN-5", "SN-6"};
    r.refused = {"SN-999"};
    r.never_seen = {"SN-7", "SN-8", "SN-9", "SN-10", "SN-11", "SN-12"};
    EXPECT_EQ(station_summary({good, bad}, kStationFailed, r),
              "6 printers taken through on 2 ports, 2 failed. First pass: /dev/ttyUSB0 3 of 3, "
              "/dev/ttyUSB1 0 of 2. Run list run-42.txt: 4 done, 2 failed (SN-5, SN-6), 1 refused "
              "(SN-999), 6 never seen (SN-7, SN-8, SN-9, SN-10, SN-11, ...).");
    EXPECT_EQ(station_summary({good, bad}, kStationFailed),
              "6 printers taken through on 2 ports, 2 failed. First pass: /dev/ttyUSB0 3 of 3, "
              "/dev/ttyUSB1 0 of 2.");
    PortState refused;
    refused.result = PortResult::Refused;
    refused.reason = "SN-999 is not on the run list run-42.txt";
    EXPECT_EQ(port_result_text(refused), "refused: SN-999 is not on the run list run-42.txt");
}

}  // namespace
}  // namespace k40::station
