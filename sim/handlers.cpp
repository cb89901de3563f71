/*
 * Installs all handler groups, the basic one first because the download group replaces its EOT
 * handler.
 */
#include "handlers.h"

#include "basic_handlers.h"
#include "download_handlers.h"
#include "key_handlers.h"

namespace k40::sim {

void register_handlers(PrinterSim& sim) {
    register_basic_handlers(sim);
    register_download_handlers(sim);
    register_key_handlers(sim);
}

}  // namespace k40::sim
