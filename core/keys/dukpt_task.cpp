/*
 * Holds the KSN and key for the next DUKPT exchange and runs the test read with them. setKsn fills
 * both the task's own KSN and the process-wide injectionKsn, so the last task to set one decides
 * what an injection sends. setKeyParts has to come before readCardForDisplay, which hands the
 * whole task to dukpt_read_card and then copies the tracks from the shared msrTrackResult.
 */
#include "keys/dukpt_task.h"

#include <algorithm>
#include <cstring>

#include "crypto/secure_wipe.h"
#include "keys/key_operations.h"
#include "printing/hex_pairs.h"
#include "protocol/link_state.h"
#include "serial/com_port.h"

namespace k40::keys {

uint8_t injectionKsn[kKsnSize] = {};

void reset_injection_ksn() {
    std::memset(injectionKsn, 0, sizeof injectionKsn);
}

DukptTask::~DukptTask() {
    crypto::secure_wipe(key, sizeof key);
}

bool DukptTask::setKsn(std::string_view text) {
    std::memset(ksn, 0, sizeof ksn);
    printing::hex_pairs_to_bytes(kKsnSize, text, ksn);
    std::memcpy(injectionKsn, ksn, sizeof injectionKsn);
    return true;
}

bool DukptTask::setKeyParts(std::string_view part1, std::string_view part2, KeyInputType type) {
    uint8_t parts[2][kKeySize];
    // Set up before parsing, so the parts are wiped even when hex_pairs_to_bytes throws.
    crypto::WipeOnExit wipe(parts, sizeof parts);
    printing::hex_pairs_to_bytes(kKeySize, part1, parts[0]);
    printing::hex_pairs_to_bytes(kKeySize, part2, parts[1]);
    for (int i = 0; i < kKeySize; ++i) {
        key[i] = parts[0][i] ^ parts[1][i];
    }
    inputType = type;
    return true;
}

bool DukptTask::readCardForDisplay(MsrDisplayBuffer& display) {
    if (serial::sharedPort.load() == serial::INVALID_PORT) {
        return false;
    }
    const int32_t result = dukpt_read_card(*this, inputType);
    if (result != 0) {
        lastError = result;
        return false;
    }
    const protocol::MsrTrackResult& tracks = protocol::msrTrackResult;
    for (int t = 0; t < 3; ++t) {
        // A decrypted track is at most 150 bytes; the bound keeps the terminator in any case.
        const int32_t n = tracks.trackLength[t] < 0 ? 0 : tracks.trackLength[t];
        // No terminator is written: at most 499 bytes are copied, so byte 499 stays zero from the
        // caller's clearing.
        const size_t copy = std::min<size_t>(static_cast<size_t>(n), kDisplayTrackSize - 1);
        std::memcpy(display.track[t], tracks.track[t], copy);
        display.length[t] = tracks.trackLength[t];
    }
    return true;
}

}  // namespace k40::keys
