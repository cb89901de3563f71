// A further record of each injection beside the day log, kept by a layer above the core (the key
// ledger): inject_and_log reserves the attempt once the day log's record is on the disk and
// before the frame is written, and completes it with what became of the exchange.
//
// Thread safety: one guard serves one injection at a time, on the thread that injects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "keys/dukpt_task.h"

namespace k40::keys {

/// What became of an injection whose attempt was reserved.
enum class InjectionEnd : uint8_t {
    Accepted,  ///< the printer took the key
    Refused,   ///< the printer answered, but not with its acceptance (the code says how)
    NoReply,   ///< the frame went out and no reply came
    LineLost,  ///< the line was lost during the exchange
    NotSent,   ///< nothing reached the line
};

/// One injection as it is about to be sent. The key parts are the page's entries (32
/// hexadecimal digits each); a guard may derive check values from them but never keeps them.
struct InjectionAttempt {
    std::string_view serial;
    std::string_view ksn;
    std::string_view part1;
    std::string_view part2;
    KeyInputType type = KeyInputType::Ipek;
};

class InjectionGuard {
  public:
    virtual ~InjectionGuard() = default;

    /// Holds @p attempt before its frame is sent. @return false when it may not be sent:
    /// problem() says why (a spent KSN, a record that cannot be made).
    virtual bool reserve(const InjectionAttempt& attempt) = 0;

    /// Records the end of the reserved attempt: @p code is the exchange's own result (0 when
    /// accepted). @return false when it could not be recorded: problem() says why.
    virtual bool complete(InjectionEnd end, int32_t code) = 0;

    /// Why the last reserve or complete failed; empty after a success.
    virtual const std::string& problem() const = 0;
};

}  // namespace k40::keys
