#include "ledger_ksn.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "crypto/dukpt_derivation.h"
#include "printing/hex_pairs.h"

namespace k40::ledger {

bool is_ksn_text(std::string_view text) {
    return text.size() == 20 && printing::all_hex_digits(text);
}

bool is_check_value_text(std::string_view text) {
    return !text.empty() && text.size() <= 32 && printing::all_hex_digits(text);
}

std::string upper_text(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

std::string initial_ksn_text(std::string_view ksn) {
    std::array<uint8_t, 10> bytes{};
    printing::hex_pairs_to_bytes(10, ksn, bytes.data());  // callers pass is_ksn_text texts
    crypto::split_ksn_counter(bytes);
    std::string text;
    char pair[3];
    for (const uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    return text;
}

std::string utc_now_text() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace k40::ledger
