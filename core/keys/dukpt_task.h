// The DUKPT task of the key page: the KSN and the key entered for the next injection or test
// read, and the process-wide injection KSN that the injection request carries.
//
// Thread safety: none. The task and the injection KSN are used by one thread (the one that runs
// the key exchanges).
#pragma once

#include <cstdint>
#include <string_view>

#include "crypto/dukpt_derivation.h"

namespace k40::keys {

/// What the user entered: the initial key itself, or a base derivation key from which the
/// initial key is derived per KSN.
enum class KeyInputType : uint8_t {
    Ipek = 0,
    Bdk = 1,
};

inline constexpr int32_t kKsnSize = crypto::kKsnSize;
inline constexpr int32_t kKeySize = crypto::kDukptKeySize;
inline constexpr int32_t kDisplayTrackSize = 500;

/// The three tracks of a test read for the card message dialog: zero-terminated texts (the caller
/// zeroes the buffer first), then their lengths.
struct MsrDisplayBuffer {
    char track[3][kDisplayTrackSize];
    int32_t length[3];
};

/// The 10-byte KSN of the last setKsn; set_dukpt_down sends it.
extern uint8_t injectionKsn[kKsnSize];

/// Zeroes the injection KSN. For tests and start-up.
void reset_injection_ksn();

class DukptTask {
  public:
    DukptTask() = default;
    /// Wipes the key.
    virtual ~DukptTask();
    DukptTask(const DukptTask&) = delete;
    DukptTask& operator=(const DukptTask&) = delete;

    /// Parses @p text (20 hexadecimal digits, validated by the caller) into ksn and the injection
    /// KSN. @return true. @throws printing::TypedTextError on malformed text (ksn then holds only
    /// the pairs before the fault; the injection KSN is unchanged).
    bool setKsn(std::string_view text);

    /// key = Part1 XOR Part2, each 32 hexadecimal digits (validated by the caller); inputType =
    /// @p type. The parsed parts are wiped. @return true. @throws printing::TypedTextError on
    /// malformed text (key and inputType unchanged then).
    bool setKeyParts(std::string_view part1, std::string_view part2, KeyInputType type);

    /// Test read on the shared port with the entered key: fills the zeroed @p display with the
    /// three decrypted tracks. Blocks up to 55 s.
    /// @return true; false when no port is open (lastError unchanged) or the read failed
    ///         (lastError = the result of dukpt_read_card).
    bool readCardForDisplay(MsrDisplayBuffer& display);

    uint8_t ksn[kKsnSize] = {};
    uint8_t key[kKeySize] = {};  ///< key material: never traced, wiped by the destructor
    KeyInputType inputType = KeyInputType::Ipek;
    int32_t lastError = 0;
};

}  // namespace k40::keys
