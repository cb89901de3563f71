// Registration of every request handler of the simulated printer.
#pragma once

namespace k40::sim {

class PrinterSim;

/// Registers the handlers of every feature; called once by the simulator's constructor.
void register_handlers(PrinterSim& sim);

}  // namespace k40::sim
