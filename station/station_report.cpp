/*
 * Builds two forms of report, each as JSON and as CSV, by joining strings. The short form takes
 * the port states directly; the full form takes a StationReport, which station_report fills from
 * the supervisor, and adds printers, times and the run list. Small helpers write one object or one
 * row each, and the report_json and report_csv overloads put line breaks, brackets and headers
 * around them. Both JSON forms share port_json and steps_json, whose flags turn on the keys that
 * only the full form has.
 */
#include "station_report.h"

#include "json_text.h"

namespace k40::station {

using app::csv_field;
using app::json_string;

const char* station_result_word(int result) {
    switch (result) {
        case kStationPassed:
            return "passed";
        case kStationStopped:
            return "stopped";
        case kStationIncomplete:
            return "incomplete";
        // Any value without a case of its own reads as failed, so an unknown result is never shown
        // as passed.
        default:
            return "failed";
    }
}

namespace {

// @p timed: each step's start and end too.
std::string steps_json(const std::vector<StepOutcome>& outcomes, bool timed = false) {
    std::string json = "[";
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const StepOutcome& step = outcomes[i];
        // The std::string is needed: the separator and the text after it are both plain character
        // pointers, which cannot be added. The step number is the position plus 1, so the order of
        // outcomes decides it.
        json += std::string(i == 0 ? "" : ", ") + "{\"step\": " + std::to_string(i + 1) +
                ", \"kind\": " + json_string(step.kind) +
                ", \"result\": " + json_string(port_result_word(step.result)) +
                ", \"reason\": " + json_string(step.reason) +
                (timed ? ", \"started\": " + json_string(step.started_utc) +
                             ", \"ended\": " + json_string(step.ended_utc)
                       : "") +
                "}";
    }
    return json + "]";
}

std::string strings_json(const std::vector<std::string>& texts) {
    std::string json = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        json += (i == 0 ? "" : ", ") + json_string(texts[i]);
    }
    return json + "]";
}

// @p counted: the port's serial and first-pass counts too.
std::string port_json(const PortState& state, bool counted = false) {
    const std::string ksns = strings_json(state.ksns);
    // The object starts with its indentation and ends without a line break or comma, as the caller
    // sets those between items. The three counted keys come only in the full report; the short one
    // leaves them out by the default argument.
    return "    {\"port\": " + json_string(state.port) +
           ", \"usb_name\": " + json_string(state.usb_name) +
           ", \"result\": " + json_string(port_result_word(state.result)) +
           ", \"reason\": " + json_string(state.reason) + ", \"ksn\": " + json_string(state.ksn) +
           ", \"ksns\": " + ksns + ", \"printers\": " + std::to_string(state.runs) +
           ", \"failed_printers\": " + std::to_string(state.failed_runs) +
           (counted ? ", \"serial\": " + json_string(state.serial) +
                          ", \"first_pass\": " + std::to_string(state.first_pass) +
                          ", \"first_pass_passed\": " + std::to_string(state.first_pass_passed)
                    : "") +
           ",\n     \"steps\": " + steps_json(state.outcomes) + "}";
}

std::string printer_json(const PrinterRun& run) {
    // Steps are written with their times here, while port_json leaves them out in both report
    // forms.
    return "    {\"port\": " + json_string(run.port) +
           ", \"usb_name\": " + json_string(run.usb_name) +
           ", \"serial\": " + json_string(run.serial) +
           ", \"result\": " + json_string(port_result_word(run.result)) +
           ", \"reason\": " + json_string(run.reason) +
           ", \"started\": " + json_string(run.started_utc) +
           ", \"ended\": " + json_string(run.ended_utc) + ", \"ksn\": " + json_string(run.ksn) +
           ",\n     \"steps\": " + steps_json(run.outcomes, true) + "}";
}

std::string run_list_json(const RunReconciliation& r) {
    // An empty file name means the run had no list. The null keeps that apart from a list whose
    // four arrays are all empty.
    if (r.run_list.empty()) {
        return "null";
    }
    return "{\"file\": " + json_string(r.run_list) + ", \"done\": " + strings_json(r.done) +
           ", \"failed\": " + strings_json(r.failed) + ", \"refused\": " + strings_json(r.refused) +
           ", \"never_seen\": " + strings_json(r.never_seen) + "}";
}

// "[\n<item>,\n<item>\n  ]", or "[]".
template <typename T, typename F>
std::string list_json(const std::vector<T>& items, F item_json) {
    std::string json = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        // The separator goes before each item, so none trails: two items give "[\n", the first,
        // ",\n", the second, then "\n  ]".
        json += std::string(i == 0 ? "\n" : ",\n") + item_json(items[i]);
    }
    return json + (items.empty() ? "]" : "\n  ]");
}

std::string printer_csv_row(const StationReport& report, const PrinterRun& run,
                            const std::string& step, const std::string& kind, PortResult result,
                            const std::string& reason, const std::string& started,
                            const std::string& ended) {
    // The twelve fields must keep the order of the header in report_csv. The step goes in without
    // csv_field, since callers pass only a number from std::to_string or an empty string.
    return csv_field(report.station) + "," + csv_field(report.operator_name) + "," +
           csv_field(run.port) + "," + csv_field(run.usb_name) + "," + csv_field(run.serial) + "," +
           step + "," + csv_field(kind) + "," + port_result_word(result) + "," + csv_field(reason) +
           "," + csv_field(run.ksn) + "," + started + "," + ended + "\r\n";
}

std::string csv_row(const PortState& state, const std::string& step, const std::string& kind,
                    PortResult result, const std::string& reason) {
    // Eight fields in the order of the per-port header. The KSN and the printer count belong to
    // the port, so they repeat on each of its step rows.
    return csv_field(state.port) + "," + csv_field(state.usb_name) + "," + step + "," +
           csv_field(kind) + "," + port_result_word(result) + "," + csv_field(reason) + "," +
           csv_field(state.ksn) + "," + std::to_string(state.runs) + "\r\n";
}

}  // namespace

std::string report_json(const std::string& job, int result, const std::vector<PortState>& states) {
    std::string json = "{\"job\": " + json_string(job) +
                       ", \"result\": " + json_string(station_result_word(result)) +
                       ",\n  \"ports\": [";
    for (size_t i = 0; i < states.size(); ++i) {
        json += std::string(i == 0 ? "\n" : ",\n") + port_json(states[i]);
    }
    // Without ports the array closes on the same line, as "ports": []; otherwise the bracket gets
    // a line of its own.
    return json + (states.empty() ? "]}\n" : "\n  ]}\n");
}

std::string report_csv(const std::vector<PortState>& states) {
    std::string csv = "port,usb_name,step,kind,result,reason,ksn,printers\r\n";
    for (const PortState& state : states) {
        // This row carries the port's own result and reason. A port with steps shows only those of
        // the steps: two outcomes give rows 1 and 2 and no summary row.
        if (state.outcomes.empty()) {
            csv += csv_row(state, "", "", state.result, state.reason);
        }
        for (size_t i = 0; i < state.outcomes.size(); ++i) {
            const StepOutcome& step = state.outcomes[i];
            csv += csv_row(state, std::to_string(i + 1), step.kind, step.result, step.reason);
        }
    }
    return csv;
}

StationReport station_report(const std::string& job, int result,
                             const StationSupervisor& supervisor) {
    // The values fill StationReport by position, so their order must follow its members. Swapping
    // the station and operator names would still compile, as both are strings.
    return {job,
            result,
            supervisor.station_name(),
            supervisor.operator_name(),
            supervisor.states(),
            supervisor.printers(),
            supervisor.reconciliation()};
}

std::string report_json(const StationReport& report) {
    return "{\"job\": " + json_string(report.job) +
           ", \"result\": " + json_string(station_result_word(report.result)) +
           ", \"station\": " + json_string(report.station) +
           ", \"operator\": " + json_string(report.operator_name) + ",\n  \"ports\": " +
           list_json(report.ports, [](const PortState& s) { return port_json(s, true); }) +
           ",\n  \"printers\": " + list_json(report.printers, printer_json) +
           ",\n  \"run_list\": " + run_list_json(report.reconciliation) + "}\n";
}

std::string report_csv(const StationReport& report) {
    std::string csv =
        "station,operator,port,usb_name,serial,step,kind,result,reason,ksn,started,ended\r\n";
    for (const PrinterRun& run : report.printers) {
        // A refused printer gets one row even if it has outcomes; its steps then appear only in
        // the JSON report. The row takes the printer's own times, where step rows take each
        // step's.
        if (run.outcomes.empty() || run.result == PortResult::Refused) {
            csv += printer_csv_row(report, run, "", "", run.result, run.reason, run.started_utc,
                                   run.ended_utc);
            continue;
        }
        for (size_t i = 0; i < run.outcomes.size(); ++i) {
            const StepOutcome& step = run.outcomes[i];
            csv += printer_csv_row(report, run, std::to_string(i + 1), step.kind, step.result,
                                   step.reason, step.started_utc, step.ended_utc);
        }
    }
    return csv;
}

}  // namespace k40::station
