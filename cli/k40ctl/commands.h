// The subcommands of k40ctl. Each adds itself to the application and runs on the shared context.
#pragma once

#include <CLI/CLI.hpp>

#include "context.h"

namespace k40::cli {

/// Where a subcommand leaves its exit code.
struct CommandResult {
    int code = 0;
};

void add_ports_command(CLI::App& app, Context& context, CommandResult& result);
void add_msr_command(CLI::App& app, Context& context, CommandResult& result);
void add_image_commands(CLI::App& app, Context& context, CommandResult& result);
void add_print_commands(CLI::App& app, Context& context, CommandResult& result);
void add_download_command(CLI::App& app, Context& context, CommandResult& result);
void add_sim_command(CLI::App& app, Context& context, CommandResult& result);
void add_dukpt_commands(CLI::App& app, Context& context, CommandResult& result);
void add_settings_command(CLI::App& app, Context& context, CommandResult& result);
/// "ledger list" and "ledger check" (where the key ledger is built).
void add_ledger_commands(CLI::App& app, Context& context, CommandResult& result);
/// "station run" and its hidden "worker" (one printer of a station).
void add_station_commands(CLI::App& app, Context& context, CommandResult& result);
/// "station worker" (hidden), under @p station.
void add_station_worker_command(CLI::App& station, Context& context, CommandResult& result);
/// "completion SHELL" and the hidden "man-options": add them last, as they read the others.
void add_completion_commands(CLI::App& app, CommandResult& result);

}  // namespace k40::cli
