// An owner of one POSIX file descriptor: closed exactly once, by its owner.
#pragma once

#include <unistd.h>

#include "unique_owner.h"

namespace k40::station {

struct FdKind {
    using Value = int;
    static constexpr int kNone = -1;
    static int held(int fd) { return fd < 0 ? kNone : fd; }
    static void close(int fd) { ::close(fd); }
};

/// One descriptor, or none (-1).
using UniqueFd = UniqueOwner<FdKind>;

}  // namespace k40::station
