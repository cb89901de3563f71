// How a printer of the station reads in words: the step it is at, its result with the reason, and
// the summary of a run. The station window shows them; k40ctl station run's table and lines say
// the same.
#pragma once

#include <string>
#include <vector>

#include "station_supervisor.h"

namespace k40::station {

/// "2/5 inject": the step a printer is at, of the job's steps, by its kind; "-" before its worker
/// started, "starting" until its first step.
std::string port_step_text(const PortState& state);

/// The result word with what follows it: "failed: <reason>", "stopped: <reason>", "refused:
/// <reason>", "running:
/// <note>" (such as "Swipe a card"), else the word alone.
std::string port_result_text(const PortState& state);

/// "KSN <ksn>" of the KSN whose frame reached the line, with "(<kind> <result>)" after it when
/// the step that sent it failed or stopped (the printer may not hold that key, but the ledger
/// holds the KSN spent); "" when none was sent.
std::string port_ksn_text(const PortState& state);

/// The line below the tiles when a run with @p result (a kStation* result) has ended on @p states:
/// "All 4 printers passed.", or "2 of 4 printers passed. Failed: /dev/ttyUSB1, /dev/ttyUSB3.
/// Stopped: /dev/ttyUSB2."; for a run that repeated on new printers, the printers taken through,
/// how many failed, and each port's first-pass count ("First pass: /dev/ttyUSB0 3 of 3,
/// /dev/ttyUSB1 1 of 2."); with a run list, its reconciliation_text after it.
std::string station_summary(const std::vector<PortState>& states, int result,
                            const RunReconciliation& reconciliation = {});

/// "Run list run-42.txt: 3 done, 1 failed (SN-2), 1 refused (SN-999), 1 never seen (SN-3)."
/// (the first five serials of a longer list named, then "..."); "" without a run list.
std::string reconciliation_text(const RunReconciliation& reconciliation);

}  // namespace k40::station
