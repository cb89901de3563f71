// The initial key of an injection or a test read, from the key entered in the DUKPT task.
//
// Thread safety: as DukptTask (one thread).
#pragma once

#include <cstdint>
#include <span>

#include "keys/dukpt_task.h"

namespace k40::keys {

/// The initial key for this operation into @p ikey (16 bytes, owned and wiped by the caller):
/// for Ipek the task's key unchanged, nothing traced; for Bdk the IPEK derived (ANSI X9.24-1)
/// from the task's key and the base KSN @p ksn (10 bytes), or the task's ksn when @p ksn is null,
/// followed by the hex-dump header line "Generate IKEY: 16 bytes:" (never the key bytes).
/// @return 0. A @p type other than the task's inputType is a caller's error (assert_stop).
int32_t generate_ikey(const DukptTask& task, const uint8_t* ksn, std::span<uint8_t, 16> ikey,
                      KeyInputType type);

}  // namespace k40::keys
