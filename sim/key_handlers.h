// The printer's key management: injection of the initial key and its KSN (0x9B), the encryption
// switch (text command "dukpt_enable 1" / "dukpt_enable 0") and the DUKPT card read ("30"), which
// encrypts each track with 2-key triple-DES ECB and PKCS #5 padding under the PIN-encryption
// variant of the read's transaction key (ANSI X9.24-1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_types.h"

namespace k40::sim {

class PrinterSim;
struct PrinterState;

/// What the printer keeps of its DUKPT key.
struct KeyState {
    bool injected = false;
    bool enabled = false;      ///< card reads "30" are answered only while encryption is on
    uint8_t baseKsn[10] = {};  ///< the injected KSN with its counter bits cleared
    uint8_t initialKey[16] = {};
    uint32_t counter = 0;  ///< counter of the last encrypted read; 0 right after an injection
};

/// The counter of the read after @p counter as an ANSI X9.24-1 terminal counts: the next value
/// with at most ten 1 bits. @return 0 when the 21-bit counter is used up.
uint32_t next_dukpt_counter(uint32_t counter);

/// Key injection 0x9B: a 29-byte payload 01 04 00, KSN, initial key is stored and answered with
/// the frame 0x9C 01 04 00 00; a malformed request or the fault refuse-key gets status 01.
Reply handle_key_injection(PrinterSim& sim, PrinterState& state, const Request& request);

/// "dukpt_enable 1" / "dukpt_enable 0": switches encryption, answers "OK"; anything else "ERROR".
std::string dukpt_enable_command(PrinterState& state, const std::string& text);

/// DUKPT card read "30": the encrypted reply for the swipe, under the next counter; NAK for a
/// failed read, the nak fault, no key, encryption off or a used-up counter.
Reply dukpt_card_data(PrinterState& state, const Request& request, const Swipe& swipe);

/// The reply payload of an encrypted read of @p swipe under @p keys with @p counter (no faults).
std::vector<uint8_t> dukpt_read_payload(const KeyState& keys, uint32_t counter, const Swipe& swipe);

/// Registers the handlers above.
void register_key_handlers(PrinterSim& sim);

}  // namespace k40::sim
