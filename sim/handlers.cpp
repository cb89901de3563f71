#include "handlers.h"

#include "basic_handlers.h"

namespace k40::sim {

void register_handlers(PrinterSim& sim) {
    register_basic_handlers(sim);
}

}  // namespace k40::sim
