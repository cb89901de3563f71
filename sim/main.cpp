// k40-printer-sim: the simulated K40 printer on a pseudo-terminal.
#include <clocale>

#include "sim_program.h"

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");  // the character set of typed text comes from the environment
    return k40::sim::run_printer_sim(argc, argv);
}
