#include "k40ctl_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace k40::test {

std::string settings_folder() {
    return testing::TempDir() + "k40ctl-settings-" + std::to_string(getpid());
}

ProgramResult k40ctl(std::vector<std::string> args, const std::string& input) {
    setenv("K40_CONFIG_DIR", settings_folder().c_str(), 1);
    args.insert(args.begin(), K40CTL_PROGRAM);
    return run_program(args, input);
}

std::string temp_path(const std::string& name) {
    return testing::TempDir() + "k40ctl-" + std::to_string(getpid()) + "-" + name;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace k40::test
