/*
 * Computes the check values of the key entries as far as the entries allow. Each valid part gets
 * its own value; only when both are valid are they XORed into the key, and only for Bdk with a
 * valid KSN is the initial key derived as well. A value that cannot be computed stays an empty
 * text.
 */
#include "keys/key_check_values.h"

#include <cstdio>

#include "crypto/dukpt_derivation.h"
#include "crypto/key_check.h"
#include "crypto/secure_wipe.h"
#include "keys/ksn_rules.h"
#include "printing/hex_pairs.h"

namespace k40::keys {

bool is_hex_key_text(std::string_view text) {
    return text.size() == static_cast<size_t>(kKeyPartDigits) && printing::all_hex_digits(text);
}

std::string key_check_text(std::span<const uint8_t, 16> key) {
    uint8_t kcv[crypto::kKeyCheckValueSize];
    crypto::key_check_value(key, kcv);
    // Six digits and the terminator take seven of the eight bytes.
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", kcv[0], kcv[1], kcv[2]);
    return text;
}

KeyCheckValues key_check_values(std::string_view part1, std::string_view part2, KeyInputType type,
                                const std::string& ksn) {
    uint8_t parts[2][kKeySize];
    uint8_t key[kKeySize];
    uint8_t ipek[kKeySize];
    // The guards stand before the first parse, so an early return or an exception also leaves the
    // three buffers wiped.
    const crypto::WipeOnExit wipeParts(parts, sizeof parts);
    const crypto::WipeOnExit wipeKey(key, sizeof key);
    const crypto::WipeOnExit wipeIpek(ipek, sizeof ipek);
    KeyCheckValues values;
    const bool given[2] = {is_hex_key_text(part1), is_hex_key_text(part2)};
    std::string* const shown[2] = {&values.part1, &values.part2};
    const std::string_view texts[2] = {part1, part2};
    for (int p = 0; p < 2; ++p) {
        if (given[p]) {
            printing::hex_pairs_to_bytes(kKeySize, texts[p], parts[p]);
            *shown[p] = key_check_text(parts[p]);
        }
    }
    // The buffer of an invalid part was not filled, so going on would XOR uninitialised bytes.
    if (!given[0] || !given[1]) {
        return values;
    }
    for (int i = 0; i < kKeySize; ++i) {
        key[i] = parts[0][i] ^ parts[1][i];
    }
    values.key = key_check_text(key);
    if (type == KeyInputType::Bdk && validate_ksn_text(ksn)) {
        uint8_t ksnBytes[kKsnSize];
        printing::hex_pairs_to_bytes(kKsnSize, ksn, ksnBytes);
        crypto::derive_ipek(key, ksnBytes, ipek);
        values.ipek = key_check_text(ipek);
    }
    return values;
}

}  // namespace k40::keys
