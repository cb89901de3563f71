/*
 * Drives the repeated card read and publishes its progress through MsrDisplay. msr_thread_proc
 * alternates msr_cycle, which performs one read and counts it, with after_cycle, which decides
 * whether and when the next one starts. The reader writes texts and counters under the display's
 * lock, and the owner takes snapshots when postRefresh tells it to. The stop flag is set by the
 * owner or by a lost line, and it is looked at between cycles, so a cycle in progress runs to its
 * end.
 */
#include "msr/msr_thread.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "protocol/transactions.h"
#include "serial/com_port.h"
#include "trace/trace.h"

namespace k40::msr {

// A const at namespace scope would be local to this file; the extern declaration in the header
// makes it visible to others.
const char activity_fill[] = "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM";

namespace {

constexpr auto kAfterReadPause = std::chrono::milliseconds(kAfterReadPauseMs);

// A missing target is allowed: the loop then runs and counts without announcing anything.
void post(MsrThreadParams& params) {
    if (params.target != nullptr) {
        params.target->postRefresh();
    }
}

// Fills the track boxes with the activity text, lets the owner show it, then empties them.
void activity_flash(MsrThreadParams& params) {
    // The lock is released between these steps, so an owner that takes its snapshot inside
    // postRefresh sees the letters, and one that takes it later may find the boxes empty.
    params.display->setAllTracks(activity_fill);
    post(params);
    params.display->setAllTracks("");
}

int present_tracks(const protocol::MsrTrackResult& tracks) {
    int present = 0;
    for (int32_t length : tracks.trackLength) {
        // Only a negative length means absent; a track of length 0 counts as present, in line with
        // refresh_tracks_from_result.
        present += length >= 0 ? 1 : 0;
    }
    return present;
}

}  // namespace

MsrDisplay::Snapshot MsrDisplay::snapshot() const {
    std::lock_guard<std::mutex> guard(lock_);
    return data_;
}

void MsrDisplay::resetCounters() {
    std::lock_guard<std::mutex> guard(lock_);
    // The start time of the latest cycle stays as it is, like the texts.
    data_.stats = MsrStatistics{};
    data_.lineLost.clear();
}

void MsrDisplay::setLineLost(const std::string& reason) {
    std::lock_guard<std::mutex> guard(lock_);
    data_.lineLost = reason;
}

void MsrDisplay::setAllTracks(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    data_.track1Text = text;
    data_.track2Text = text;
    data_.track3Text = text;
}

void MsrDisplay::setTrack(int track, const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    // The index is not checked, so track must be 0, 1 or 2.
    std::string* const texts[3] = {&data_.track1Text, &data_.track2Text, &data_.track3Text};
    *texts[track] = text;
}

void MsrDisplay::countRequest() {
    std::lock_guard<std::mutex> guard(lock_);
    ++data_.stats.requests;
    // Set under the same lock as the counter, so that no snapshot pairs a new request with the old
    // start time.
    data_.cycleStart = std::chrono::steady_clock::now();
}

void MsrDisplay::count(int32_t result, const protocol::MsrTrackResult& tracks) {
    std::lock_guard<std::mutex> guard(lock_);
    MsrStatistics& s = data_.stats;
    if (result == 0) {
        ++s.acknowledged;
        // A read with no track present raises acknowledged but none of the three track counters.
        const int present = present_tracks(tracks);
        s.threeTracks += present == 3 ? 1 : 0;
        s.twoTracks += present == 2 ? 1 : 0;
        s.oneTrack += present == 1 ? 1 : 0;
        return;
    }
    ++s.failures;
    // Results outside -5, -6 and -7, such as -63, raise failures alone.
    if (result == -5 || result == -6) {
        ++s.noResponse;
    } else if (result == -7) {
        ++s.decodeErrors;
    }
}

int32_t cycle_seconds_left(const MsrDisplay::Snapshot& shown,
                           std::chrono::steady_clock::time_point now) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - shown.cycleStart);
    return protocol::seconds_left(elapsed.count(), kMaxCycleMs);
}

void refresh_tracks_from_result(MsrThreadParams& params, const protocol::MsrTrackResult& result) {
    activity_flash(params);
    static const char* const kLengthFormats[3] = {"ALen=%d\n", "BLen=%d\n", "CLen=%d\n"};
    for (int t = 0; t < 3; ++t) {
        const int32_t length = result.trackLength[t];
        trace::trace_out_printf(kLengthFormats[t], length);
        if (length < 0) {
            continue;
        }
        // The text ends at the track's length or at a zero byte that comes earlier.
        const auto* bytes = reinterpret_cast<const char*>(result.track[t]);
        // strnlen stops at the track's length, so the buffer needs no closing zero byte.
        const std::string text(bytes, strnlen(bytes, static_cast<size_t>(length)));
        // Card data goes to the page only: the output stream gets the length line alone.
        params.display->setTrack(t, text);
    }
}

int32_t msr_cycle(MsrThreadParams& params) {
    params.display->countRequest();
    const int32_t enq = protocol::k40_enq_trans(serial::sharedPort);
    trace::trace_printf("%d:%s,%d,k40_enq_trans return %d\n", TRACE_WHERE, enq);
    // Stands when the ENQ fails: the card read is then skipped and the cycle counts as unanswered.
    int32_t result = -5;
    if (enq == 0) {
        result = protocol::k40_read_msr(protocol::msrTrackResult);
        trace::trace_printf("%d:%s,%d,k40_read_msr return %d\n", TRACE_WHERE, result);
    }
    if (result != -63) {
        activity_flash(params);
    }
    // Counted before the posts below, so that the refresh they ask for already shows this cycle's
    // counters.
    params.display->count(result, protocol::msrTrackResult);
    if (result == 0) {
        post(params);
        std::this_thread::sleep_for(kAfterReadPause);
        // Flashes and empties the boxes once more before filling them; the post further down then
        // announces the texts.
        refresh_tracks_from_result(params, protocol::msrTrackResult);
    }
    trace::trace_printf("%d:%s,%d,before UpdateData\n", TRACE_WHERE);
    post(params);
    trace::trace_printf("%d:%s,%d,after UpdateData\n", TRACE_WHERE);
    return result;
}

bool after_cycle(MsrThreadParams& params, int32_t result) {
    if (result == 0) {
        return params.stop.load() == 0;
    }
    // Asked only after a failed cycle and before the pause, so a lost line ends the loop at once
    // instead of after another wait.
    const std::string lost = serial::com_line_lost(serial::sharedPort.load());
    if (!lost.empty()) {
        params.display->setLineLost(lost);
        params.stop = 1;
        return false;
    }
    // In short steps, so that Stop is not kept waiting.
    constexpr auto kStep = std::chrono::milliseconds(20);
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kFailedCyclePauseMs);
    // A stop request is noticed after about one 20 ms step rather than after the full 500 ms.
    while (params.stop.load() == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(kStep);
    }
    return params.stop.load() == 0;
}

int msr_thread_proc(MsrThreadParams& params) {
    while (params.stop.load() == 0) {
        if (!after_cycle(params, msr_cycle(params))) {
            break;
        }
    }
    // Cleared before the last post, so that the owner finds the loop ended when it handles that
    // refresh. The post still uses params, which must therefore outlive this function and not just
    // the running flag.
    params.running = false;
    post(params);
    trace::trace_printf("%d:%s,%d,MsrThreadProc will exit\n", TRACE_WHERE);
    return 0;
}

}  // namespace k40::msr
