// The printer's answers to the handshakes, data frames, raw card reads and text commands.
#pragma once

#include "printer_sim.h"

namespace k40::sim {

/// ENQ and EOT: ACK.
Reply handle_handshake(PrinterSim& sim, PrinterState& state, const Request& request);
/// Data frame 'D': receipt, a pause, the done message; the payload goes on the paper.
Reply handle_data(PrinterSim& sim, PrinterState& state, const Request& request);
/// Card read 'H': receipt, then, when the next swipe comes, the reply of the card read kind
/// named by the payload (PrinterState::cardReads); an unknown kind gets no answer.
Reply handle_card_read(PrinterSim& sim, PrinterState& state, const Request& request);
/// Raw card read ("20"): the swipe's track records, or NAK for a failed read.
Reply raw_card_data(PrinterState& state, const Request& request, const Swipe& swipe);
/// Text command 0x9D: a frame 0x9D with the reply text.
Reply handle_text_command(PrinterSim& sim, PrinterState& state, const Request& request);

/// The track records of a swipe: per present track its number, four length digits, its data.
std::vector<uint8_t> track_records(const Swipe& swipe);

/// Registers the handlers above.
void register_basic_handlers(PrinterSim& sim);

}  // namespace k40::sim
