// The station's report: the station and operator; per port its path, USB name, result and
// reason, each step's kind, result and reason, the KSN sent (taken by the printer or not: each
// step's result says), the printers taken through (--repeat) and the first-pass counts; per
// printer its serial number, result, times and steps; and the run list reconciled. As one JSON
// document and as CSV (one row per printer and step).
#pragma once

#include <string>
#include <vector>

#include "station_supervisor.h"

namespace k40::station {

/// "passed", "failed", "stopped" or "incomplete" for a result of StationSupervisor::wait.
const char* station_result_word(int result);

/// Everything a run's report tells: the job, the station and operator, each port, each printer
/// (by its serial number) with its steps and times, and the run list reconciled.
struct StationReport {
    std::string job;
    int result = kStationPassed;
    std::string station, operator_name;
    std::vector<PortState> ports;
    std::vector<PrinterRun> printers;
    RunReconciliation reconciliation;  ///< run_list empty: the run had none
};

/// The report of @p supervisor's run of @p job that ended with @p result.
StationReport station_report(const std::string& job, int result,
                             const StationSupervisor& supervisor);

/// The report as one JSON document (ending with a line break):
/// {"job", "result", "station", "operator", "ports": [as below, with "serial", "first_pass",
/// "first_pass_passed"], "printers": [{"port", "usb_name", "serial", "result", "reason",
/// "started", "ended", "ksn", "steps": [{"step", "kind", "result", "reason", "started",
/// "ended"}]}], "run_list": {"file", "done", "failed", "refused", "never_seen"} or null}.
/// Times are UTC, "YYYY-MM-DDTHH:MM:SSZ" ("" where there is none).
std::string report_json(const StationReport& report);

/// The report as CSV with a header row: station,operator,port,usb_name,serial,step,kind,result,
/// reason,ksn,started,ended; one row per printer and step (a printer refused, or whose worker
/// never named a step: one row without a step, with the printer's result and times). A field
/// that a spreadsheet would take as a formula is quoted as text.
std::string report_csv(const StationReport& report);

/// The per-port report (without printers, times or run list) as one JSON document:
/// {"job": ..., "result": ..., "ports": [{"port", "usb_name", "result", "reason", "ksn",
/// "ksns", "printers", "failed_printers", "steps": [{"step", "kind", "result", "reason"}]}]}.
/// Steps count from 1, as the table shows them.
std::string report_json(const std::string& job, int result, const std::vector<PortState>& states);

/// The per-port report as CSV with a header row:
/// port,usb_name,step,kind,result,reason,ksn,printers; one row per port and step (a port whose
/// worker never named a step: one row without a step).
std::string report_csv(const std::vector<PortState>& states);

}  // namespace k40::station
