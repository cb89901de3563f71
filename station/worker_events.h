// The worker's event lines: one event per line on the worker's standard output, fields separated
// by one TAB, the event's name first. The one writer and the one reader of that format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace k40::station {

enum class EventKind { Job, Step, Progress, Ksn, Note, Passed, Failed, Stopped, Done };

struct WorkerEvent {
    EventKind kind = EventKind::Job;
    int index = -1;    // step index (Job: step count)
    std::string text;  // Step: kind; Ksn: KSN; Note/Failed/Stopped: text; Done: result
    int64_t done = 0, total = 0, elapsed_ms = 0;  // Progress
};

/// The line of @p event, with the trailing "\n". Text fields escape backslash, TAB, CR and LF as
/// "\\", "\t", "\r", "\n", so a line never holds more fields or lines than its event has.
std::string event_line(const WorkerEvent& event);

/// Reads @p line (without its "\n"; a CR before it, of a CR LF line end, is dropped) into
/// @p out. @return false, with @p out unspecified, when the line is not one event line: an
/// unknown name, a wrong number of fields, a number that is not a whole decimal number (or a
/// negative index or count), or an escape other than the four.
bool parse_event_line(std::string_view line, WorkerEvent& out);

/// The event's name as its line starts ("job", "step", ...).
std::string_view event_name(EventKind kind);

/// The longest line taken from a worker: its lines are far shorter (a reason of a few lines).
inline constexpr size_t kMaxEventLineBytes = 64 * 1024;

/// Cuts a worker's output into lines as it arrives, holding at most kMaxEventLineBytes of a line
/// not yet ended: a longer line is dropped up to its end, so that a worker that writes without
/// end never makes its supervisor grow.
///
/// Thread safety: one thread uses a reader.
class EventLineReader {
  public:
    using LineCall = std::function<void(std::string_view line)>;

    /// Takes @p bytes: calls @p line for each line they end (without its "\n"), in order, and
    /// @p overlong once for each line dropped for its length (when its end arrives, or at once
    /// when it passes the limit; not again at its end).
    void take(std::string_view bytes, const LineCall& line, const std::function<void()>& overlong);

  private:
    std::string pending_;    // the line begun and not yet ended
    bool dropping_ = false;  // inside a line already dropped: wait for its end
};

}  // namespace k40::station
