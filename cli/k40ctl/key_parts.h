// Reading the two key parts for k40ctl: from a file (or the standard input), or from prompts
// without echo, each typed twice. Never from the command line, never shown. The parts are read
// straight into locked memory that is wiped when the parts are destroyed (keys::KeyParts), and
// the process is made undumpable before the first byte is read.
#pragma once

#include <string>

#include "key_file.h"

namespace k40::cli {

using keys::KeyParts;

/// Reads the parts from @p file ("-": the standard input; two lines, Part1 then Part2), or, with
/// an empty @p file, from two prompts without echo on the terminal, each typed twice: each entry
/// is checked as it is typed and asked again when mistyped (a part that breaks the page's rule,
/// or a Verify that does not match: "Key not meet"). Checks both with the page's rule. @p label
/// is "IPEK" or "BDK".
/// @return an exit code; on failure the reason is on the error stream ("cannot read FILE", exit
///         3, for a file that cannot be opened or read, a folder among them).
int read_key_parts(const std::string& file, const std::string& label, KeyParts& parts);

/// The check values of @p parts, a line each: "<label>(Part1) KCV: ...", "(Part2)", "<label> KCV:
/// ..." and, for a BDK with a KSN, "IPEK for KSN <ksn> KCV: ...". @p label is "IPEK" or "BDK".
std::string check_value_lines(const KeyParts& parts, const std::string& label,
                              const std::string& ksn);

}  // namespace k40::cli
