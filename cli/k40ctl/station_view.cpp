#include "station_view.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <utility>

#include "firmware_loader_job.h"
#include "port_texts.h"

namespace k40::cli {

using station::PortResult;
using station::PortState;

namespace {

// Each column's full width and its header.
// The port's and the serial number's are as long as the longest seen.
constexpr std::array<size_t, kColumns> kFullWidths = {0, 0, 22, 13, 22, 44};
constexpr std::array<const char*, kColumns> kHeaders = {"PORT", "SERIAL",   "USB NAME",
                                                        "STEP", "PROGRESS", "TRANSFER"};
constexpr size_t kResultLeast = 16;  // the result column keeps at least this much
constexpr size_t kGap = 2;           // blanks after each column
constexpr size_t kDefaultColumns = 80;
constexpr int64_t kRedrawMs = 200;  // the table is redrawn at most this often for progress

// How the table gives way on a narrow terminal, step by step: a column shortened to a width, or
// left out (0).
constexpr std::pair<TableColumn, size_t> kShrinking[] = {
    {kTransferColumn, 24}, {kUsbColumn, 12}, {kTransferColumn, 0},
    {kUsbColumn, 0},       {kBarColumn, 12}, {kPortColumn, 12},
    {kStepColumn, 9},      {kBarColumn, 0},  {kPortColumn, 6},
};

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The first @p count characters of @p text (UTF-8), or its last ones with @p from_end.
std::string characters(const std::string& text, size_t count, bool from_end) {
    if (from_end) {
        size_t at = text.size();
        for (size_t taken = 0; at > 0 && taken < count; ++taken) {
            while (--at > 0 && continuation(text[at])) {
            }
        }
        return text.substr(at);
    }
    size_t at = 0;
    for (size_t taken = 0; at < text.size() && taken < count; ++taken) {
        while (++at < text.size() && continuation(text[at])) {
        }
    }
    return text.substr(0, at);
}

// @p text in @p width columns: padded, or shortened with @p ellipsis (at its start with
// @p keep_end, for names whose end tells them apart: "…A10K-if00-port0").
std::string fit(const std::string& text, size_t width, const std::string& ellipsis,
                bool keep_end = false, bool pad = true) {
    const size_t length = text_columns(text);
    if (length <= width) {
        return pad ? text + std::string(width - length, ' ') : text;
    }
    if (width == 0) {
        return "";
    }
    const std::string kept = characters(text, width - 1, keep_end);
    return keep_end ? ellipsis + kept : kept + ellipsis;
}

// The result as the window words it, with the printers done on the port once --repeat has taken
// more than one through it.
std::string result_text(const PortState& state) {
    std::string text = station::port_result_text(state);
    if (state.runs > 1 && state.result != PortResult::Running) {
        text += " (" + std::to_string(state.runs) + " done)";
    }
    return text;
}

// The line of a step, "<port>: step 2/5 inject: <what>".
std::string step_line(const PortState& state, int index, const std::string& what) {
    const std::string kind = static_cast<size_t>(index) < state.outcomes.size()
                                 ? state.outcomes[static_cast<size_t>(index)].kind
                                 : state.step_kind;
    return state.port + ": step " + std::to_string(index + 1) + "/" + std::to_string(state.steps) +
           " " + kind + ": " + what + "\n";
}

// Whether the port's reason is a step's, already said on that step's line.
bool step_said(const PortState& state) {
    for (const station::StepOutcome& step : state.outcomes) {
        if (step.result != PortResult::Waiting && step.result != PortResult::Running &&
            step.reason == state.reason) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string progress_bar(int64_t done, int64_t total, int width) {
    const int marks =
        total > 0 ? static_cast<int>(std::clamp<int64_t>(done * width / total, 0, width)) : 0;
    return "[" + std::string(static_cast<size_t>(marks), '#') +
           std::string(static_cast<size_t>(width - marks), '-') + "]";
}

size_t text_columns(const std::string& text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char byte) { return !continuation(byte); }));
}

TableLayout table_layout(size_t columns, size_t port_width, size_t serial_width,
                         const std::string& ellipsis) {
    TableLayout layout;
    layout.widths = kFullWidths;
    layout.widths[kPortColumn] = port_width;
    layout.widths[kSerialColumn] = serial_width;
    layout.ellipsis = ellipsis;
    layout.line = columns;
    const auto fixed = [&layout] {
        size_t sum = 0;
        for (const size_t width : layout.widths) {
            sum += width > 0 ? width + kGap : 0;
        }
        return sum;
    };
    for (const auto& [column, target] : kShrinking) {
        const size_t need = fixed() + kResultLeast;
        if (need <= columns) {
            break;
        }
        size_t& width = layout.widths[column];
        if (target == 0) {
            width = 0;
        } else if (width > target) {
            width -= std::min(need - columns, width - target);
        }
    }
    layout.result = columns > fixed() ? columns - fixed() : 0;
    return layout;
}

std::string station_header(const TableLayout& layout) {
    std::string line;
    for (size_t column = 0; column < kColumns; ++column) {
        if (layout.widths[column] > 0) {
            line += fit(kHeaders[column], layout.widths[column], layout.ellipsis) +
                    std::string(kGap, ' ');
        }
    }
    line += fit("RESULT", layout.result, layout.ellipsis, false, false);
    return fit(line, layout.line, layout.ellipsis, false, false);
}

std::string station_row(const PortState& state, const TableLayout& layout) {
    const bool transfer = state.total > 0 && state.result == PortResult::Running;
    const size_t bar = layout.widths[kBarColumn];
    const std::array<std::string, kColumns> cells = {
        state.port,
        state.serial,
        state.usb_name,
        station::port_step_text(state),
        transfer && bar > 2 ? progress_bar(state.done, state.total, static_cast<int>(bar - 2)) : "",
        transfer ? app::transfer_text(state.done, state.total, state.elapsed_ms) : ""};
    std::string line;
    for (size_t column = 0; column < kColumns; ++column) {
        if (layout.widths[column] > 0) {
            line +=
                fit(cells[column], layout.widths[column], layout.ellipsis, column == kPortColumn) +
                std::string(kGap, ' ');
        }
    }
    line += fit(result_text(state), layout.result, layout.ellipsis, false, false);
    return fit(line, layout.line, layout.ellipsis, false, false);
}

std::string station_lines(const PortState& before, const PortState& now) {
    std::string lines;
    // A run starts when the port goes back to running; it has ended once it is counted in runs
    // (the worker's end, after its last event).
    const bool newRun = before.result != PortResult::Running && now.result == PortResult::Running;
    if (newRun && !now.serial.empty()) {
        lines += now.port + ": printer " + now.serial + "\n";
    }
    const bool refused = now.result == PortResult::Refused &&
                         (before.result != PortResult::Refused || before.serial != now.serial ||
                          before.reason != now.reason);
    if (refused) {
        lines += now.port + ": refused: " + now.reason + "\n";
    }
    for (size_t i = 0; i < now.outcomes.size(); ++i) {
        const station::StepOutcome& step = now.outcomes[i];
        const bool known = !newRun && i < before.outcomes.size();
        const PortResult was = known ? before.outcomes[i].result : PortResult::Waiting;
        if (step.result == was) {
            continue;
        }
        const int index = static_cast<int>(i);
        if (step.result == PortResult::Running) {
            lines += step_line(now, index, "started");
        } else if (step.result != PortResult::Waiting) {
            lines += step_line(now, index,
                               std::string(station::port_result_word(step.result)) +
                                   (step.reason.empty() ? "" : ": " + step.reason));
        }
    }
    if (!now.ksn.empty() && now.ksn != before.ksn && now.step >= 0) {
        lines += step_line(now, now.step, "KSN " + now.ksn);
    }
    if (!now.note.empty() && now.note != before.note && now.step >= 0) {
        lines += step_line(now, now.step, now.note);
    }
    const bool ended = now.result != PortResult::Running && now.result != PortResult::Waiting &&
                       now.result != PortResult::Refused;
    if (ended && now.runs != before.runs) {
        lines += now.port + ": " + station::port_result_word(now.result) +
                 (now.reason.empty() || now.result == PortResult::Passed || step_said(now)
                      ? ""
                      : ": " + now.reason) +
                 "\n";
    }
    return lines;
}

StationView::StationView(std::FILE* out, bool terminal, const std::vector<std::string>& ports,
                         std::function<size_t()> columns, std::string ellipsis)
    : out_(out), terminal_(terminal), columns_(std::move(columns)), ellipsis_(std::move(ellipsis)) {
    for (const std::string& port : ports) {
        PortState state;
        state.port = port;
        states_.push_back(state);
        portWidth_ = std::max(portWidth_, text_columns(port));
    }
}

void StationView::port_changed(const PortState& state) {
    std::lock_guard lock(mutex_);
    for (PortState& shown : states_) {
        if (shown.port != state.port) {
            continue;
        }
        serialWidth_ = std::max(serialWidth_, text_columns(state.serial));
        if (terminal_) {
            const bool matters = shown.step != state.step || shown.result != state.result ||
                                 shown.note != state.note || shown.usb_name != state.usb_name ||
                                 shown.serial != state.serial;
            shown = state;
            draw(matters);
        } else {
            held_ += station_lines(shown, state);
            shown = state;
            if (!paused_ && !held_.empty()) {
                std::fputs(held_.c_str(), out_);
                std::fflush(out_);
                held_.clear();
            }
        }
        return;
    }
}

void StationView::serial_wanted(const std::string& port) {
    std::lock_guard lock(mutex_);
    if (std::find(wanted_.begin(), wanted_.end(), port) == wanted_.end()) {
        wanted_.push_back(port);
    }
}

std::string StationView::nextWanted() {
    std::lock_guard lock(mutex_);
    if (wanted_.empty()) {
        return "";
    }
    std::string port = wanted_.front();
    wanted_.pop_front();
    return port;
}

void StationView::pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void StationView::resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    if (terminal_) {
        drawnLines_ = 0;  // the prompt's lines are below the table: a new one under them
        draw(true);
    } else if (!held_.empty()) {
        std::fputs(held_.c_str(), out_);
        std::fflush(out_);
        held_.clear();
    }
}

void StationView::finish() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    if (terminal_) {
        draw(true);
    } else if (!held_.empty()) {
        std::fputs(held_.c_str(), out_);
        std::fflush(out_);
        held_.clear();
    }
}

void StationView::draw(bool force) {
    const int64_t now = now_ms();
    if (paused_ || (!force && now - lastDraw_ < kRedrawMs)) {
        return;
    }
    lastDraw_ = now;
    std::string text;
    if (drawnLines_ > 0) {
        text += "\x1b[" + std::to_string(drawnLines_) + "A";  // back to the table's first row
    }
    // One column short of the width: a line that fills it would leave some terminals' cursor
    // past the edge, and the next line break would give an empty line.
    const size_t columns = columns_ ? columns_() : kDefaultColumns;
    const TableLayout layout =
        table_layout(columns > 1 ? columns - 1 : 1, portWidth_, serialWidth_, ellipsis_);
    text += "\r\x1b[2K" + station_header(layout) + "\n";
    for (const PortState& state : states_) {
        text += "\r\x1b[2K" + station_row(state, layout) + "\n";
    }
    drawnLines_ = static_cast<int>(states_.size()) + 1;
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}

}  // namespace k40::cli
