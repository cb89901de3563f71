// The station's report: per port its path, USB name, result and reason, each step's kind, result
// and reason, the KSN sent (taken by the printer or not: each step's result says) and the printers
// taken through (--repeat); as one JSON document
// and as CSV (one row per port and step).
#pragma once

#include <string>
#include <vector>

#include "station_supervisor.h"

namespace k40::station {

/// "passed", "failed" or "stopped" for a result of StationSupervisor::wait.
const char* station_result_word(int result);

/// The report as one JSON document (ending with a line break):
/// {"job": ..., "result": ..., "ports": [{"port", "usb_name", "result", "reason", "ksn",
/// "ksns", "printers", "failed_printers", "steps": [{"step", "kind", "result", "reason"}]}]}.
/// Steps count from 1, as the table shows them.
std::string report_json(const std::string& job, int result, const std::vector<PortState>& states);

/// The report as CSV with a header row: port,usb_name,step,kind,result,reason,ksn,printers; one
/// row per port and step (a port whose worker never named a step: one row without a step).
std::string report_csv(const std::vector<PortState>& states);

}  // namespace k40::station
