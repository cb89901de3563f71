// k40ctl sim: the simulated printer in the foreground, the same program as k40-printer-sim.
#include <string>
#include <vector>

#include "commands.h"
#include "sim_program.h"

namespace k40::cli {

void add_sim_command(CLI::App& app, Context&, CommandResult& result) {
    auto* cmd = app.add_subcommand(
        "sim", "Run the simulated printer in the foreground; prints its device path first");
    cmd->prefix_command();  // every argument after "sim" belongs to the simulator
    cmd->set_help_flag();   // so does --help
    cmd->footer(
        "Options: see k40ctl sim --help.\nExample:\n  k40ctl sim --paper paper.bin --swipes "
        "cards.txt");
    cmd->callback([cmd, &result] {
        std::vector<std::string> args = {"k40ctl sim"};
        for (const std::string& arg : cmd->remaining()) {
            args.push_back(arg);
        }
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        result.code = sim::run_printer_sim(static_cast<int>(args.size()), argv.data());
    });
}

}  // namespace k40::cli
