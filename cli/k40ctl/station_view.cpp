#include "station_view.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "firmware_loader_job.h"
#include "port_texts.h"

namespace k40::cli {

using station::PortResult;
using station::PortState;

namespace {

constexpr int kBarWidth = 20;
constexpr size_t kUsbWidth = 22;
constexpr size_t kStepWidth = 16;
constexpr size_t kTransferWidth = 44;
constexpr int64_t kRedrawMs = 200;  // the table is redrawn at most this often for progress

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string fit(const std::string& text, size_t width) {
    if (text.size() > width) {
        return text.substr(0, width - 1) + "~";
    }
    return text + std::string(width - text.size(), ' ');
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

std::string station_row(const PortState& state, size_t port_width) {
    const bool transfer = state.total > 0 && state.result == PortResult::Running;
    const std::string transferText =
        transfer ? app::transfer_text(state.done, state.total, state.elapsed_ms) : "";
    return fit(state.port, port_width) + "  " + fit(state.usb_name, kUsbWidth) + "  " +
           fit(station::port_step_text(state), kStepWidth) + "  " +
           (transfer ? progress_bar(state.done, state.total, kBarWidth)
                     : std::string(kBarWidth + 2, ' ')) +
           "  " + fit(transferText, kTransferWidth) + "  " + result_text(state);
}

std::string station_lines(const PortState& before, const PortState& now) {
    std::string lines;
    // A run starts when the port goes back to running; it has ended once it is counted in runs
    // (the worker's end, after its last event).
    const bool newRun = before.result != PortResult::Running && now.result == PortResult::Running;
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
    const bool ended = now.result != PortResult::Running && now.result != PortResult::Waiting;
    if (ended && now.runs != before.runs) {
        lines += now.port + ": " + station::port_result_word(now.result) +
                 (now.reason.empty() || now.result == PortResult::Passed || step_said(now)
                      ? ""
                      : ": " + now.reason) +
                 "\n";
    }
    return lines;
}

StationView::StationView(std::FILE* out, bool terminal, const std::vector<std::string>& ports)
    : out_(out), terminal_(terminal) {
    for (const std::string& port : ports) {
        PortState state;
        state.port = port;
        states_.push_back(state);
        portWidth_ = std::max(portWidth_, port.size());
    }
}

void StationView::port_changed(const PortState& state) {
    for (PortState& shown : states_) {
        if (shown.port != state.port) {
            continue;
        }
        if (terminal_) {
            const bool matters = shown.step != state.step || shown.result != state.result ||
                                 shown.note != state.note || shown.usb_name != state.usb_name;
            shown = state;
            draw(matters);
        } else {
            const std::string lines = station_lines(shown, state);
            shown = state;
            if (!lines.empty()) {
                std::fputs(lines.c_str(), out_);
                std::fflush(out_);
            }
        }
        return;
    }
}

void StationView::finish() {
    if (terminal_) {
        draw(true);
    }
}

void StationView::draw(bool force) {
    const int64_t now = now_ms();
    if (!force && now - lastDraw_ < kRedrawMs) {
        return;
    }
    lastDraw_ = now;
    std::string text;
    if (drawnLines_ > 0) {
        text += "\x1b[" + std::to_string(drawnLines_) + "A";  // back to the table's first row
    }
    text += "\r\x1b[2K" + fit("PORT", portWidth_) + "  " + fit("USB NAME", kUsbWidth) + "  " +
            fit("STEP", kStepWidth) + "  " + fit("PROGRESS", kBarWidth + 2) + "  " +
            fit("TRANSFER", kTransferWidth) + "  RESULT\n";
    for (const PortState& state : states_) {
        text += "\r\x1b[2K" + station_row(state, portWidth_) + "\n";
    }
    drawnLines_ = static_cast<int>(states_.size()) + 1;
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
}

}  // namespace k40::cli
