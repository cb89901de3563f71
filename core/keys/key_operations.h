// The key operations behind the key page's buttons, on the shared port: inject the initial key,
// switch the printer's card encryption on or off, and the test read of an encrypted card. Each
// writes its trace line and folds every failure into -3.
//
// Thread safety: they use the link state without a lock, like every exchange; one thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "keys/dukpt_task.h"

namespace k40::keys {

inline constexpr int32_t kKeyOperationFailed = -3;

/// set_dukpt_down on sharedPort with @p task and @p type. A line on the output stream on success,
/// on the error stream with the code on failure.
/// @p exchange_result, when given, receives set_dukpt_down's own result (0, or its negative code).
/// @return 0; kKeyOperationFailed (-3).
int32_t dukpt_inject(const DukptTask& task, KeyInputType type, int32_t* exchange_result = nullptr);

/// Sends the text command "dukptEnable <on_off>" ("1" on, "0" off) on sharedPort. Any reply with
/// at least one word counts as success; its content is not examined.
/// @return 0; kKeyOperationFailed (-3) no reply, a bad reply frame or an empty reply.
int32_t dukpt_enable(std::string_view on_off);

/// Test read on sharedPort: asks for a swipe, decodes it with @p task's key into the process-wide
/// msrTrackResult and dumps the three decrypted tracks on the output stream.
/// @return 0; kKeyOperationFailed (-3, a line on the error stream with the read's code).
int32_t dukpt_read_card(const DukptTask& task, KeyInputType type);

}  // namespace k40::keys
