// Keeping key material out of reach while a process holds it: the process cannot be dumped or
// attached to, and the memory holding keys is locked (never written to swap), left out of core
// dumps and child processes, and wiped when released. Used by the window's key page and by k40ctl.
//
// Thread safety: forbid_process_dumps may be called from any thread, any number of times. A
// SecureBuffer or Secure object belongs to the thread that uses it, like any other object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>

namespace k40::crypto {

/// Results of forbid_process_dumps.
inline constexpr int32_t kDumpsForbidden = 0;
inline constexpr int32_t kDumpableNotCleared = -1;   ///< prctl(PR_SET_DUMPABLE, 0) failed
inline constexpr int32_t kCoreLimitNotCleared = -2;  ///< setrlimit(RLIMIT_CORE, 0) failed

/// Makes the process undumpable for the rest of its life: no core file is written (RLIMIT_CORE
/// soft and hard limit 0), and other processes of the same user can neither attach to it
/// (ptrace) nor read its memory (PR_SET_DUMPABLE 0). Call it before key material enters the
/// process (before key parts are read or typed). Side effect: the files of /proc/<pid> belong to
/// root from then on.
/// @return kDumpsForbidden (0); kDumpableNotCleared or kCoreLimitNotCleared when the system
///         refused a step (the other step is still taken).
int32_t forbid_process_dumps();

/// A zeroed buffer of fixed size for key material, in pages of its own: locked in memory where
/// the system allows (mlock, within RLIMIT_MEMLOCK), left out of core dumps (MADV_DONTDUMP) and
/// out of child processes (MADV_WIPEONFORK); wiped, unlocked and released by the destructor.
/// Neither copyable nor movable, so the key never leaves it by a copy the class makes.
class SecureBuffer {
  public:
    /// Allocates @p size bytes (0 gives an empty buffer). When the pages cannot be had,
    /// size() is 0 and data() is null.
    explicit SecureBuffer(size_t size);
    ~SecureBuffer();
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    std::span<uint8_t> bytes() { return {data_, size_}; }

    /// @return true when the pages are locked in memory; false when the system refused (for
    ///         example a low RLIMIT_MEMLOCK): the buffer works, but may then reach swap.
    bool locked() const { return locked_; }
    /// Overwrites the whole buffer with zeros; the write is never optimised away.
    void wipe();

  private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0;
    bool locked_ = false;
};

/// One object of type @p T that holds key material (a DUKPT task, for example), built inside a
/// SecureBuffer of its own: its destructor runs first, then its bytes are wiped. When the pages
/// cannot be had the process stops through assert_stop, as for any allocation that cannot fail.
/// Stops the process (assert_stop) when a secure object's pages could not be had.
void require_secure_memory(bool present);

template <class T>
class Secure {
  public:
    template <class... Args>
    explicit Secure(Args&&... args) : buffer_(sizeof(T)) {
        require_secure_memory(buffer_.data() != nullptr);
        object_ = new (buffer_.data()) T(std::forward<Args>(args)...);
    }
    ~Secure() { object_->~T(); }
    Secure(const Secure&) = delete;
    Secure& operator=(const Secure&) = delete;

    T& operator*() { return *object_; }
    T* operator->() { return object_; }
    T* get() { return object_; }
    bool locked() const { return buffer_.locked(); }

  private:
    SecureBuffer buffer_;
    T* object_ = nullptr;
};

}  // namespace k40::crypto
