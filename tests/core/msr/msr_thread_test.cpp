// The card reading loop against the simulated printer: counting, track hand-over, refreshes and
// stopping.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "capture_streams.h"
#include "msr/msr_thread.h"
#include "sim_fixture.h"
#include "wait_for.h"

namespace k40::msr {
namespace {

using sim::Fault;

// Counts refreshes; stops the loop when it has seen @p stop_after of them.
class CountingTarget : public MsrRefreshTarget {
  public:
    // Runs on whichever thread runs the card reading cycle. The stop is set from inside a cycle,
    // at an exact refresh count, so a test can stop the loop at a known point without timing. With
    // the default stop_after of -1 the count never matches and nothing is stopped.
    void postRefresh() override {
        ++posts;
        if (params != nullptr && posts == stop_after) {
            params->stop = 1;
        }
    }
    int posts = 0;
    int stop_after = -1;
    MsrThreadParams* params = nullptr;
};

// Each test gets its own display, target and parameters. The parameters hold plain pointers to the
// first two, so a test that starts a reader thread has to join it before the fixture goes away.
class MsrLoop : public test::SimFixture {
  protected:
    // The base fixture is set up first; then the parameters are pointed at this fixture's display
    // and target, where the tests read the results.
    void SetUp() override {
        test::SimFixture::SetUp();
        params_.display = &display_;
        params_.target = &target_;
    }
    // Takes the tracks separated by "|", or "FAIL" for a card that cannot be read. A failed ASSERT
    // leaves only this helper: the test goes on with no swipe queued.
    void swipe(const std::string& line) {
        sim::Swipe s;
        ASSERT_TRUE(sim::parse_swipe_line(line, s));
        sim().queueSwipe(s);
    }
    // Reads from a fresh snapshot each time, which lets a test poll the counters while the reader
    // thread is still counting.
    MsrStatistics stats() const { return display_.snapshot().stats; }

    MsrDisplay display_;
    CountingTarget target_;
    MsrThreadParams params_;
};

// One row for a single msr_cycle call. The fault is injected only when armed is true, so
// Fault::Nak in the other rows has no effect. Counters not named in counted are expected to be
// zero.
struct CycleCase {
    const char* what;
    const char* swipe;  // null: none
    Fault fault;
    bool armed;
    int32_t result;
    int posts;
    MsrStatistics counted;
    const char* tracks[3];
};

// The rows share one display, so their order matters: the unreadable card in the second row must
// leave the first row's tracks on show, while the damaged data in the third row must blank them.
TEST_F(MsrLoop, EachCycleIsCountedAndShownAsTabled) {
    const CycleCase cases[] = {
        {"two tracks",
         "%B1^A^1?|;1=1?|",
         Fault::Nak,
         false,
         0,
         4,
         {.requests = 1, .acknowledged = 1, .twoTracks = 1},
         {"%B1^A^1?", ";1=1?", ""}},
        {"card not readable: boxes keep the last tracks",
         "FAIL",
         Fault::Nak,
         false,
         -63,
         1,
         {.requests = 1, .failures = 1},
         {"%B1^A^1?", ";1=1?", ""}},
        {"card data damaged",
         "A|B|C",
         Fault::CorruptFrame,
         true,
         -7,
         2,
         {.requests = 1, .failures = 1, .decodeErrors = 1},
         {"", "", ""}},
        {"three tracks, one empty",
         "A|B|",
         Fault::Nak,
         false,
         0,
         4,
         {.requests = 1, .acknowledged = 1, .twoTracks = 1},
         {"A", "B", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the counts but leaves the track texts, which the second row relies on. The
        // target's count is separate and is reset by hand.
        display_.resetCounters();
        target_.posts = 0;
        swipe(c.swipe);
        if (c.armed) {
            sim().injectFault(c.fault);
        }
        EXPECT_EQ(msr_cycle(params_), c.result);
        EXPECT_EQ(target_.posts, c.posts);
        const auto shown = display_.snapshot();
        const MsrStatistics& s = shown.stats;
        const MsrStatistics& e = c.counted;
        // Comparing all eight counters as one vector also catches a counter that moved when it
        // should not have, and a failure prints the whole set.
        EXPECT_EQ(std::vector<int32_t>({s.requests, s.acknowledged, s.threeTracks, s.twoTracks,
                                        s.oneTrack, s.failures, s.decodeErrors, s.noResponse}),
                  std::vector<int32_t>({e.requests, e.acknowledged, e.threeTracks, e.twoTracks,
                                        e.oneTrack, e.failures, e.decodeErrors, e.noResponse}));
        EXPECT_EQ(shown.track1Text, c.tracks[0]);
        EXPECT_EQ(shown.track2Text, c.tracks[1]);
        EXPECT_EQ(shown.track3Text, c.tracks[2]);
    }
}

// An empty field in a swipe line means that the track is absent: "A|B|" counts as two tracks. A
// track that is present with length 0 therefore has to be put into the queued swipe directly,
// before the cycle reads it. The echo gives lengths only, so card data stays out of the output.
TEST_F(MsrLoop, EmptyTrackCountsAsPresentAndOnlyLengthsAreEchoed) {
    test::CaptureStreams capture;
    swipe("AB|X|");
    sim().withState([](sim::PrinterState& state) {
        state.swipes.back().tracks[2] = std::string();  // track 3 present with length 0
    });
    ASSERT_EQ(msr_cycle(params_), 0);
    EXPECT_EQ(stats().threeTracks, 1);
    EXPECT_EQ(capture.output(), "ALen=2\nBLen=1\nCLen=0\n");
    EXPECT_EQ(display_.snapshot().track1Text, "AB");
}

// A cycle without a usable port still counts as a request, and its outcome counts twice, as no
// response and as a failure. It is neither an acknowledgement nor a decode error.
TEST_F(MsrLoop, PrinterOffCountsNoResponse) {
    serial::sharedPort = serial::INVALID_PORT;
    EXPECT_EQ(msr_cycle(params_), -5);
    const MsrStatistics s = stats();
    EXPECT_EQ(s.requests, 1);
    EXPECT_EQ(s.noResponse, 1);
    EXPECT_EQ(s.failures, 1);
    EXPECT_EQ(s.acknowledged + s.decodeErrors, 0);
    EXPECT_EQ(target_.posts, 2);
    EXPECT_EQ(display_.snapshot().track1Text, "");
}

// The tabled successful cycles post four refreshes each, so the sixth falls within the second
// cycle. That cycle still runs to its end and shows "B". The third swipe is there so that a loop
// that ignored the stop would show up as a third request.
TEST_F(MsrLoop, LoopStopsAfterTheCycleInWhichStopWasSet) {
    test::CaptureStreams capture;
    swipe("A||");
    swipe("B||");
    swipe("C||");
    target_.params = &params_;
    target_.stop_after = 6;  // stop during the second successful cycle
    params_.running = true;
    std::thread reader([this] { msr_thread_proc(params_); });
    // After the join the reader no longer touches the display or the target, so the checks below
    // see final values.
    reader.join();
    EXPECT_FALSE(params_.running);
    EXPECT_EQ(stats().requests, 2);
    EXPECT_EQ(display_.snapshot().track1Text, "B");
    const std::string trace = capture.trace();
    const std::string last = "MsrThreadProc will exit\n";
    // Without this check a shorter trace would make the unsigned subtraction below wrap, and
    // substr would throw.
    ASSERT_GE(trace.size(), last.size());
    EXPECT_EQ(trace.substr(trace.size() - last.size()), last);
    EXPECT_NE(trace.find(",k40_read_msr return 0\n"), std::string::npos);
}

// Called directly on the test's thread, since the loop has to return at once. The printer must not
// have received a single byte.
TEST_F(MsrLoop, StopSetBeforeStartRunsNoCycle) {
    params_.stop = 1;
    EXPECT_EQ(msr_thread_proc(params_), 0);
    EXPECT_EQ(stats().requests, 0);
    EXPECT_EQ(sim().received().size(), 0U);
}

// Waits up to a minute for @p done. @return whether it came.
template <class Done>
bool wait_for(Done done) {
    return k40::test::wait_for(done, std::chrono::seconds(60));
}

// The hang-up has to come while a cycle is waiting for a card, so the test first waits until the
// printer has received the 'H' frame. The loop must then end by itself, keep the port's reason on
// the display and start no second cycle.
TEST_F(MsrLoop, LostLineEndsTheLoopWithItsReason) {
    params_.running = true;
    std::thread reader([this] { msr_thread_proc(params_); });
    // The loop waits for a swipe when the printer's line goes.
    const bool asked = wait_for([this] {
        for (const sim::Request& r : sim().requests()) {
            if (r.isFrame && r.command == 'H') {
                return true;
            }
        }
        return false;
    });
    sim().hangUp();
    const bool ended = wait_for([this] { return !params_.running.load(); });
    // Lets the reader finish even if the lost line did not end it. The ASSERTs come after the join
    // because leaving the test with a joinable std::thread would terminate the program.
    params_.stop = 1;
    reader.join();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(ended);
    const MsrDisplay::Snapshot shown = display_.snapshot();
    EXPECT_FALSE(shown.lineLost.empty());
    EXPECT_EQ(shown.lineLost, serial::com_line_lost(port()));
    EXPECT_EQ(shown.stats.requests, 1);
}

// A printer that fails every cycle at once never makes the loop spin: three cycles take at
// least the two pauses between them.
TEST_F(MsrLoop, FailedCyclesArePausedApart) {
    serial::sharedPort = serial::INVALID_PORT;
    params_.running = true;
    const auto start = std::chrono::steady_clock::now();
    std::thread reader([this] { msr_thread_proc(params_); });
    // The third request can only be counted after two failed cycles and the pauses that follow
    // them. Only a lower bound is checked on the time, so a slow machine cannot fail the test.
    const bool three = wait_for([this] { return stats().requests >= 3; });
    const auto took = std::chrono::steady_clock::now() - start;
    params_.stop = 1;
    reader.join();
    ASSERT_TRUE(three);
    EXPECT_GE(took, std::chrono::milliseconds(2 * kFailedCyclePauseMs));
    // A port that was never valid is not reported as a lost line.
    EXPECT_TRUE(display_.snapshot().lineLost.empty());
}

// The seconds a Stop may still have to wait: the whole cycle's limit (57.15 s) from its start.
TEST(MsrCycleTime, SecondsLeftCountFromTheCycleStart) {
    MsrDisplay display;
    protocol::MsrTrackResult none{};
    display.countRequest();
    const MsrDisplay::Snapshot shown = display.snapshot();
    const auto at = [&](int ms) { return shown.cycleStart + std::chrono::milliseconds(ms); };
    EXPECT_EQ(kMaxCycleMs, 57150u);
    // Part seconds are rounded up: 57.15 s left shows as 58, exactly 57 s as 57, and the last 999
    // ms as 1. From the limit onwards the result stays at 0.
    EXPECT_EQ(cycle_seconds_left(shown, at(0)), 58);
    EXPECT_EQ(cycle_seconds_left(shown, at(150)), 57);
    EXPECT_EQ(cycle_seconds_left(shown, at(56151)), 1);
    EXPECT_EQ(cycle_seconds_left(shown, at(57150)), 0);
    EXPECT_EQ(cycle_seconds_left(shown, at(90000)), 0);
    // Counting the result ends the cycle but must not move its start time.
    display.count(0, none);
    EXPECT_EQ(display.snapshot().cycleStart, shown.cycleStart);
    EXPECT_EQ(protocol::seconds_left(-5, protocol::kCardReadMaxMs), 55);
}

}  // namespace
}  // namespace k40::msr
