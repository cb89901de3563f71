// Exit statuses of k40ctl, documented in its help and in README.md.
#pragma once

namespace k40::cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitPrinter = 1,        ///< the printer did not answer or refused
    kExitUsage = 2,          ///< usage error or malformed input
    kExitFile = 3,           ///< a file could not be read or written
    kExitCancelled = 4,      ///< cancelled by the user
    kExitLineLost = 5,       ///< the printer's line was lost (unplugged, hung up, switched off)
    kExitLedger = 6,         ///< the key ledger refused the injection or cannot be used
    kExitLedgerUnsound = 7,  ///< ledger check found problems
};

}  // namespace k40::cli
