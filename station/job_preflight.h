// What a station checks of a job before any printer starts, so that nothing it could have known
// is found only after a printer's firmware went in: each file's type and pinned SHA-256, each key
// file's access and parts, the keys typed for the run, an IPEK step's single printer, the
// questions the steps ask, and the key ledger (every job records its printers there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "job_file.h"

namespace k40::station {

/// What a run brings to the job.
struct PreflightRun {
    size_t printers = 0;  ///< the ports the run starts on
    bool repeat = false;  ///< further printers follow on the same ports (--repeat)
    bool yes = false;     ///< the job's questions are answered Yes
    /// The ledger given for the run; empty: the one the workers choose (K40_LEDGER, the stored
    /// setting, the default), read from the same settings store.
    std::string ledger;
    std::string_view part1, part2;  ///< the key parts typed for the run (empty: none)
    int32_t frame_size = 0;         ///< the download block size the workers use
};

/// The questions the job's steps ask before they send, each once, in the job's order: the
/// download's frame size warning, its bootloader warning for a file (or a resource file of the
/// new form, which goes into the last section) that reaches the bootloader's section, and the
/// question before a picture print of more than kLongPrintMm. -y answers them all.
std::vector<std::string> job_questions(const JobFile& job, int32_t frame_size);

/// Checks @p job for @p run, cheapest first; the ledger last (it may be a server). The first
/// problem, "<job file>:<step line>: <what>" for a step's, or "" when every check passed.
std::string preflight_job(const JobFile& job, const PreflightRun& run);

}  // namespace k40::station
