// k40ctl ports: the serial devices present.
#include <iostream>

#include "commands.h"
#include "json_text.h"
#include "serial/serial_devices.h"

namespace k40::cli {

// Registers "ports", whose callback fetches the serial devices once and prints them as a JSON
// array, as plain lines or as a sentence saying there are none, with exit code 0 in each case.
void add_ports_command(CLI::App& app, Context&, CommandResult& result) {
    auto* cmd =
        app.add_subcommand("ports", "List the serial devices present, with USB product names");
    auto json = std::make_shared<bool>(false);
    cmd->add_flag("--json", *json, "Print a JSON array of {\"path\", \"description\"}");
    cmd->footer("Example:\n  k40ctl ports\n  k40ctl ports --json");
    cmd->callback([json, &result] {
        const auto devices = serial::list_serial_devices();
        if (*json) {
            std::cout << "[";
            // The comma goes before each element but the first, so two devices give [{...},{...}]
            // and none gives [], which is still valid JSON.
            for (size_t i = 0; i < devices.size(); ++i) {
                std::cout << (i == 0 ? "" : ",")
                          << "{\"path\":" << app::json_string(devices[i].path)
                          << ",\"description\":" << app::json_string(devices[i].description) << "}";
            }
            std::cout << "]\n";
        } else if (devices.empty()) {
            std::cout << "No serial devices found.\n";
        } else {
            for (const auto& d : devices) {
                std::cout << d.path << (d.description.empty() ? "" : "  " + d.description) << "\n";
            }
        }
        result.code = 0;
    });
}

}  // namespace k40::cli
