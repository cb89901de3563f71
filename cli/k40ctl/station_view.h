// How k40ctl station run shows the printers: on a terminal a table redrawn in place (one row per
// port: port, the printer's serial number, USB name, step, a progress bar, the transfer line with
// rate and time left, result), as wide as the terminal, its columns shortened or left out to fit;
// otherwise one plain line per change that matters (a printer taken or refused, a step started or
// ended, a KSN, a note, the printer's result), never progress. It keeps the ports that wait for a
// serial number, for the prompts, and holds its output while a prompt is open.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "station_supervisor.h"

namespace k40::cli {

/// "[#####-----]" of @p width marks inside the brackets for @p done of @p total.
std::string progress_bar(int64_t done, int64_t total, int width);

/// The columns of the table before the result, which takes the rest of the line.
enum TableColumn {
    kPortColumn,
    kSerialColumn,
    kUsbColumn,
    kStepColumn,
    kBarColumn,
    kTransferColumn,
    kColumns
};

/// The table's column widths for a terminal: 0 leaves a column out.
struct TableLayout {
    std::array<size_t, kColumns> widths{};
    size_t result = 0;     ///< the result column's width: the rest of the line
    size_t line = 0;       ///< the line's width (a terminal too narrow for every column cuts it)
    std::string ellipsis;  ///< marks a shortened text: "…" where the terminal shows UTF-8, else "~"
};

/// The layout for a terminal @p columns wide, ports up to @p port_width and serial numbers up to
/// @p serial_width long: every column at its full width when they fit; else the transfer line,
/// the USB name, the serial number, the progress bar, the port and the step shortened and then
/// left out, in that order, until the line fits.
TableLayout table_layout(size_t columns, size_t port_width, size_t serial_width,
                         const std::string& ellipsis);

/// The table's header and the row of @p state in @p layout: never wider than the layout's line.
std::string station_header(const TableLayout& layout);
std::string station_row(const station::PortState& state, const TableLayout& layout);

/// How many columns @p text takes on a terminal: its UTF-8 characters.
size_t text_columns(const std::string& text);

/// The plain lines that tell what changed from @p before to @p now ("<port>: step 2/5 inject:
/// passed"), each with its line break; empty when nothing that matters changed. A reason is said
/// once: on its step's line, or on the port's last line when no step gave it.
std::string station_lines(const station::PortState& before, const station::PortState& now);

/// The observer of k40ctl station run: draws the table or prints the lines on @p out.
class StationView : public station::StationObserver {
  public:
    /// @p columns gives the terminal's width at each redraw (empty: 80); @p ellipsis marks a
    /// shortened text in the table.
    StationView(std::FILE* out, bool terminal, const std::vector<std::string>& ports,
                std::function<size_t()> columns = {}, std::string ellipsis = "~");
    void port_changed(const station::PortState& state) override;
    void serial_wanted(const std::string& port) override;
    /// Any thread: the next port whose printer asked for its serial number, or "".
    std::string nextWanted();
    /// Holds the table and the lines while a prompt is open; resume() shows them again (the
    /// table drawn anew below the prompt).
    void pause();
    void resume();
    /// Draws the table a last time (on a terminal).
    void finish();
    /// Whether each failure's reason was said as it came (the plain lines; the table has no room
    /// for them).
    bool saidReasons() const { return !terminal_; }

  private:
    void draw(bool force);  // under the lock

    mutable std::mutex mutex_;  // the supervisor's thread and the prompts'
    std::FILE* out_;
    bool terminal_;
    std::function<size_t()> columns_;
    std::string ellipsis_;
    std::vector<station::PortState> states_;
    size_t portWidth_ = 4;
    size_t serialWidth_ = 6;
    int drawnLines_ = 0;
    int64_t lastDraw_ = 0;
    bool paused_ = false;
    std::string held_;                // plain lines held while paused
    std::deque<std::string> wanted_;  // ports that asked for a serial number, oldest first
};

}  // namespace k40::cli
