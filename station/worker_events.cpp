/*
 * Turns worker events into tab-separated lines and back, and cuts an incoming byte stream into
 * lines. Writer and parser share one table of names and field counts, and the parser checks the
 * count against it before it indexes the fields. Text is escaped before it joins a line and
 * unescaped only after the split at tabs, so a tab inside a text cannot shift the fields. The
 * stream reader looks at line ends and lengths alone; what a line means is left to the parser.
 */
#include "worker_events.h"

#include <array>
#include <charconv>
#include <optional>
#include <vector>

namespace k40::station {
namespace {

// A kind without a row in the table would be written with an empty name, and its line would be
// refused when read back.
struct EventShape {
    EventKind kind;
    std::string_view name;
    int fields;  // after the name
};

// The fields after the name: Job: count; Step, Ksn, Note, Failed, Stopped: index, text;
// Progress: index, done, total, elapsed; Passed: index; Done: result.
constexpr std::array<EventShape, 9> kShapes{{
    {EventKind::Job, "job", 1},
    {EventKind::Step, "step", 2},
    {EventKind::Progress, "progress", 4},
    {EventKind::Ksn, "ksn", 2},
    {EventKind::Note, "note", 2},
    {EventKind::Passed, "passed", 1},
    {EventKind::Failed, "failed", 2},
    {EventKind::Stopped, "stopped", 2},
    {EventKind::Done, "done", 1},
}};

const EventShape* shape_named(std::string_view name) {
    for (const EventShape& shape : kShapes) {
        if (shape.name == name) {
            return &shape;
        }
    }
    return nullptr;
}

// The backslash has to be escaped as well: otherwise a text holding a backslash followed by the
// letter t would be read back as a TAB.
void append_escaped(std::string& line, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '\\':
                line += "\\\\";
                break;
            case '\t':
                line += "\\t";
                break;
            case '\r':
                line += "\\r";
                break;
            case '\n':
                line += "\\n";
                break;
            default:
                line += c;
        }
    }
}

std::optional<std::string> unescaped(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            text += field[i];
            continue;
        }
        // Steps onto the character after the backslash; when the backslash was the field's last
        // character there is none, and the field is refused.
        if (++i == field.size()) {
            return std::nullopt;
        }
        switch (field[i]) {
            case '\\':
                text += '\\';
                break;
            case 't':
                text += '\t';
                break;
            case 'r':
                text += '\r';
                break;
            case 'n':
                text += '\n';
                break;
            default:
                return std::nullopt;
        }
    }
    return text;
}

// A whole non-negative decimal number, nothing else.
template <typename T>
bool read_count(std::string_view field, T& value) {
    // from_chars accepts a leading minus for a signed type, so the first character must be a
    // digit. "-1" stops here, "12x" fails because ptr is not at the end, and a number too large
    // for T fails through ec.
    if (field.empty() || field[0] < '0' || field[0] > '9') {
        return false;
    }
    const char* end = field.data() + field.size();
    auto [ptr, ec] = std::from_chars(field.data(), end, value);
    return ec == std::errc{} && ptr == end;
}

// Empty fields are kept and the result has at least one field: "" gives one empty field, "job\t"
// gives "job" and "". The views point into the caller's line and last no longer than it.
std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// Relies on the caller's count check, as fields are indexed here without a look at the size.
// fields[0] is the name, so the values start at 1.
bool read_fields(EventKind kind, const std::vector<std::string_view>& fields, WorkerEvent& out) {
    switch (kind) {
        case EventKind::Done: {
            auto text = unescaped(fields[1]);
            if (!text) {
                return false;
            }
            out.text = std::move(*text);
            return true;
        }
        case EventKind::Progress:
            return read_count(fields[1], out.index) && read_count(fields[2], out.done) &&
                   read_count(fields[3], out.total) && read_count(fields[4], out.elapsed_ms);
        case EventKind::Job:
        case EventKind::Passed:
            return read_count(fields[1], out.index);
        default: {
            auto text = unescaped(fields[2]);
            if (!read_count(fields[1], out.index) || !text) {
                return false;
            }
            out.text = std::move(*text);
            return true;
        }
    }
}

}  // namespace

std::string_view event_name(EventKind kind) {
    for (const EventShape& shape : kShapes) {
        if (shape.kind == kind) {
            return shape.name;
        }
    }
    return {};
}

std::string event_line(const WorkerEvent& event) {
    std::string line{event_name(event.kind)};
    line += '\t';
    switch (event.kind) {
        case EventKind::Done:
            append_escaped(line, event.text);
            break;
        case EventKind::Job:
        case EventKind::Passed:
            line += std::to_string(event.index);
            break;
        case EventKind::Progress:
            // This order must match the one in read_fields: all four are plain numbers, so a swap
            // would still parse, with the values in the wrong members.
            line += std::to_string(event.index) + '\t' + std::to_string(event.done) + '\t' +
                    std::to_string(event.total) + '\t' + std::to_string(event.elapsed_ms);
            break;
        default:
            line += std::to_string(event.index) + '\t';
            append_escaped(line, event.text);
    }
    line += '\n';
    return line;
}

bool parse_event_line(std::string_view line, WorkerEvent& out) {
    // A CR of a CR LF line end (a text-mode pipe); a CR in a field is always escaped.
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    std::vector<std::string_view> fields = split_tabs(line);
    const EventShape* shape = shape_named(fields[0]);
    // The name is a field too, hence the + 1: "passed\t3" splits into 2 fields, for a row that
    // says 1.
    if (shape == nullptr || static_cast<int>(fields.size()) != shape->fields + 1) {
        return false;
    }
    // Clears what an earlier event left in out: a Done line, for one, sets no index, which so
    // stays at -1.
    out = WorkerEvent{};
    out.kind = shape->kind;
    return read_fields(shape->kind, fields, out);
}

// The line begun is carried from one call to the next: "job\t" and then "3\n" give a single line,
// "job\t3".
void EventLineReader::take(std::string_view bytes, const LineCall& line,
                           const std::function<void()>& overlong) {
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        // Tested before the append, so pending_ never holds more than the limit; a line of exactly
        // kMaxEventLineBytes is kept. dropping_ then stays set until the "\n", which keeps
        // overlong to one call for the line.
        if (!dropping_ && pending_.size() + piece.size() > kMaxEventLineBytes) {
            pending_.clear();
            pending_.shrink_to_fit();
            dropping_ = true;
            overlong();
        }
        if (!dropping_) {
            pending_.append(piece);
        }
        if (end == std::string_view::npos) {
            return;
        }
        if (!dropping_) {
            // The view is of pending_, which is cleared right after the call: a callee that keeps
            // the line must copy it.
            line(pending_);
        }
        pending_.clear();
        dropping_ = false;
    }
}

}  // namespace k40::station
