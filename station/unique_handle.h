// An owner of one Windows handle: closed exactly once, by its owner.
#pragma once

#include <windows.h>

#include "unique_owner.h"

namespace k40::station {

struct HandleKind {
    using Value = HANDLE;
    static constexpr HANDLE kNone = nullptr;
    /// INVALID_HANDLE_VALUE, as the file functions return on a failure, holds nothing either.
    static HANDLE held(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? kNone : handle; }
    static void close(HANDLE handle) { CloseHandle(handle); }
};

/// One handle, or none (nullptr).
using UniqueHandle = UniqueOwner<HandleKind>;

}  // namespace k40::station
