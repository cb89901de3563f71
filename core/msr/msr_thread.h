// The card reading loop: cycle after cycle it asks the printer for one swipe, counts how the cycle
// ended and hands the track texts and counters to whoever shows them (the window's reader page or
// the command-line tool). Both run this same code and differ only in their MsrRefreshTarget.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "protocol/link_state.h"
#include "protocol/wait_time.h"

namespace k40::msr {

/// The eight card read counters.
struct MsrStatistics {
    int32_t requests = 0;      ///< a cycle began
    int32_t acknowledged = 0;  ///< a cycle returned card data
    int32_t threeTracks = 0;
    int32_t twoTracks = 0;
    int32_t oneTrack = 0;
    int32_t failures = 0;      ///< a cycle ended with any other result
    int32_t decodeErrors = 0;  ///< the card data could not be decoded (-7)
    int32_t noResponse = 0;    ///< the printer did not answer (-5 or -6)
};

/// The text shown in every track box while a read is being handled: 55 letters M.
extern const char activity_fill[];

/// The pause after a successful read before its tracks are handed over.
inline constexpr uint32_t kAfterReadPauseMs = 150;
/// The pause after a failed cycle before the next one, so that a failure that repeats at once
/// (a printer that refuses, a port that fails) never makes the loop spin.
inline constexpr uint32_t kFailedCyclePauseMs = 500;
/// The longest one cycle can last: the ENQ wait, the card read's waits and the pause after it.
inline constexpr uint32_t kMaxCycleMs =
    protocol::kHandshakeWaitMs + protocol::kCardReadMaxMs + kAfterReadPauseMs;

/// The track texts and counters, handed over under one lock.
class MsrDisplay {
  public:
    struct Snapshot {
        std::string track1Text;
        std::string track2Text;
        std::string track3Text;
        MsrStatistics stats;
        /// When the latest cycle began (monotonic clock); the epoch before the first.
        std::chrono::steady_clock::time_point cycleStart{};
        /// Why the printer's line was lost (the loop then ended); "" while it was not.
        std::string lineLost;
    };

    /// A consistent copy of texts and counters; any thread.
    Snapshot snapshot() const;
    /// Zeroes the counters and forgets a lost line (the texts stay); call before a reader starts.
    void resetCounters();
    /// Sets all three texts to @p text.
    void setAllTracks(const std::string& text);
    /// Sets the text of track @p track (0..2).
    void setTrack(int track, const std::string& text);
    /// Counts a cycle's result as tabled; @p result is the cycle result, @p tracks the read.
    void count(int32_t result, const protocol::MsrTrackResult& tracks);
    /// Counts the start of a cycle and notes its time.
    void countRequest();
    /// Notes why the printer's line was lost.
    void setLineLost(const std::string& reason);

  private:
    mutable std::mutex lock_;
    Snapshot data_;
};

/// Whole seconds, rounded up, until the cycle that @p shown began must have ended at the latest
/// (it ends sooner when a card is swiped or the printer answers sooner); 0 once that is past.
int32_t cycle_seconds_left(const MsrDisplay::Snapshot& shown,
                           std::chrono::steady_clock::time_point now);

/// Receives the refresh requests of the loop (the window posts itself a message; the command-line
/// tool prints). Called on the reader thread; must not block for long.
class MsrRefreshTarget {
  public:
    virtual ~MsrRefreshTarget() = default;
    virtual void postRefresh() = 0;
};

/// The loop's parameters and the two flags it shares with its owner.
struct MsrThreadParams {
    MsrDisplay* display = nullptr;
    MsrRefreshTarget* target = nullptr;
    std::atomic<int32_t> stop{0};  ///< 1: stop after the current cycle
    std::atomic<bool> running{
        false};  ///< set by the owner at start, cleared by the loop at its end
};

/// One cycle: ENQ, raw card read, activity flash, counting, hand-over of the tracks.
/// @return the cycle result: 0, -5 (ENQ or read request unanswered), -63, -7.
int32_t msr_cycle(MsrThreadParams& params);

/// What the loop does after a cycle that ended with @p result: when the cycle failed because the
/// printer's line is lost, notes the reason in the display and sets the stop flag; after any
/// other failed cycle waits kFailedCyclePauseMs (less once the stop flag is set).
/// @return true when the loop may go on (the stop flag is not set).
bool after_cycle(MsrThreadParams& params, int32_t result);

/// Runs cycles until the stop flag is found set (tested before the first cycle and after each)
/// or the printer's line is lost (after_cycle). Clears params.running, posts a last refresh and
/// writes "MsrThreadProc will exit" as its last trace line. @return 0.
int msr_thread_proc(MsrThreadParams& params);

/// Copies the tracks of @p result into the display (after an activity flash), echoing each
/// track's length (never its data) on the output stream.
void refresh_tracks_from_result(MsrThreadParams& params, const protocol::MsrTrackResult& result);

}  // namespace k40::msr
