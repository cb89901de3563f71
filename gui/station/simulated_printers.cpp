/*
 * Keeps simulated printers in the order they were started, so the port at an index belongs to the
 * serial number made from that index.
 */
#include "station/simulated_printers.h"

#include <cstdio>

#include "printer_sim.h"

namespace k40::gui {

// Defined here, where PrinterSim is a complete type, as the unique_ptr members need to destroy it.
SimulatedPrinters::SimulatedPrinters() = default;
SimulatedPrinters::~SimulatedPrinters() = default;

std::string SimulatedPrinters::start(int count) {
    for (int i = 0; i < count; ++i) {
        auto printer = std::make_unique<sim::PrinterSim>();
        std::string error;
        if (!printer->start(error)) {
            // Destroys those already started too: it is all or none.
            printers_.clear();
            return "The simulated printer could not be started: " + error;
        }
        printers_.push_back(std::move(printer));
    }
    return {};
}

std::vector<std::string> SimulatedPrinters::ports() const {
    std::vector<std::string> ports;
    for (const auto& printer : printers_) {
        ports.push_back(printer->devicePath());
    }
    return ports;
}

std::string SimulatedPrinters::serial(size_t index) {
    char text[16];
    // At least four digits: index 0 gives SIM-0001, 9999 gives SIM-10000.
    std::snprintf(text, sizeof text, "SIM-%04zu", index + 1);
    return text;
}

}  // namespace k40::gui
