// k40ctl run as a user runs it: a separate process with settings of the test's own, never the
// user's, and files of the test's own in the temporary folder.
#pragma once

#include <string>
#include <vector>

#include "programs.h"

namespace k40::test {

/// The settings folder of this test process.
std::string settings_folder();

/// Runs k40ctl with @p args and @p input on its standard input, with settings_folder().
ProgramResult k40ctl(std::vector<std::string> args, const std::string& input = "");

/// A path of this test process for the file @p name in the temporary folder.
std::string temp_path(const std::string& name);

/// The whole content of the file at @p path; empty when it cannot be read.
std::string slurp(const std::string& path);

}  // namespace k40::test
