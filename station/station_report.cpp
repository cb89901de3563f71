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
        default:
            return "failed";
    }
}

namespace {

std::string steps_json(const std::vector<StepOutcome>& outcomes) {
    std::string json = "[";
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const StepOutcome& step = outcomes[i];
        json += std::string(i == 0 ? "" : ", ") + "{\"step\": " + std::to_string(i + 1) +
                ", \"kind\": " + json_string(step.kind) +
                ", \"result\": " + json_string(port_result_word(step.result)) +
                ", \"reason\": " + json_string(step.reason) + "}";
    }
    return json + "]";
}

std::string port_json(const PortState& state) {
    std::string ksns = "[";
    for (size_t i = 0; i < state.ksns.size(); ++i) {
        ksns += (i == 0 ? "" : ", ") + json_string(state.ksns[i]);
    }
    ksns += "]";
    return "    {\"port\": " + json_string(state.port) +
           ", \"usb_name\": " + json_string(state.usb_name) +
           ", \"result\": " + json_string(port_result_word(state.result)) +
           ", \"reason\": " + json_string(state.reason) + ", \"ksn\": " + json_string(state.ksn) +
           ", \"ksns\": " + ksns + ", \"printers\": " + std::to_string(state.runs) +
           ", \"failed_printers\": " + std::to_string(state.failed_runs) +
           ",\n     \"steps\": " + steps_json(state.outcomes) + "}";
}

std::string csv_row(const PortState& state, const std::string& step, const std::string& kind,
                    PortResult result, const std::string& reason) {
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
    return json + (states.empty() ? "]}\n" : "\n  ]}\n");
}

std::string report_csv(const std::vector<PortState>& states) {
    std::string csv = "port,usb_name,step,kind,result,reason,ksn,printers\r\n";
    for (const PortState& state : states) {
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

}  // namespace k40::station
