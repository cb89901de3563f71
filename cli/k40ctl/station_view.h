// How k40ctl station run shows the printers: on a terminal a table redrawn in place (one row per
// port: port, USB name, step, a progress bar, the transfer line with rate and time left, result);
// otherwise one plain line per change that matters (a step started or ended, a KSN, a note, the
// printer's result), never progress.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "station_supervisor.h"

namespace k40::cli {

/// "[#####-----]" of @p width marks inside the brackets for @p done of @p total.
std::string progress_bar(int64_t done, int64_t total, int width);

/// The table's row of @p state: its columns padded to @p port_width and fixed widths.
std::string station_row(const station::PortState& state, size_t port_width);

/// The plain lines that tell what changed from @p before to @p now ("<port>: step 2/5 inject:
/// passed"), each with its line break; empty when nothing that matters changed. A reason is said
/// once: on its step's line, or on the port's last line when no step gave it.
std::string station_lines(const station::PortState& before, const station::PortState& now);

/// The observer of k40ctl station run: draws the table or prints the lines on @p out.
class StationView : public station::StationObserver {
  public:
    StationView(std::FILE* out, bool terminal, const std::vector<std::string>& ports);
    void port_changed(const station::PortState& state) override;
    /// Draws the table a last time (on a terminal).
    void finish();
    /// Whether each failure's reason was said as it came (the plain lines; the table has no room
    /// for them).
    bool saidReasons() const { return !terminal_; }

  private:
    void draw(bool force);

    std::FILE* out_;
    bool terminal_;
    std::vector<station::PortState> states_;
    size_t portWidth_ = 4;
    int drawnLines_ = 0;
    int64_t lastDraw_ = 0;
};

}  // namespace k40::cli
