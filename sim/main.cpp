// k40-printer-sim: the simulated K40 printer on a pseudo-terminal.
#include "sim_program.h"

int main(int argc, char** argv) {
    return k40::sim::run_printer_sim(argc, argv);
}
