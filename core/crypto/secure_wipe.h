// Wiping buffers that held key material, in a way the compiler may not drop.
//
// Thread safety: the functions touch only the memory they are given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace k40::crypto {

/// Overwrites @p size bytes at @p data with zeros; the write is never optimised away.
void secure_wipe(void* data, size_t size);

/// Wipes a buffer when it goes out of scope, on every path out of a function.
class WipeOnExit {
  public:
    WipeOnExit(void* data, size_t size) : data_(data), size_(size) {}
    ~WipeOnExit() { secure_wipe(data_, size_); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

  private:
    void* data_;
    size_t size_;
};

}  // namespace k40::crypto
