// An owner of one system resource (a descriptor, a handle) that closes it exactly once: when the
// owner ends, is reset or is given another one. unique_fd.h and unique_handle.h name what it holds.
//
// Thread safety: none of its own; the owner of the object decides who touches it.
#pragma once

#include <utility>

namespace k40::station {

/// Holds one value of @p Kind, or none (Kind::kNone). Kind gives Value, kNone, held() (the value
/// to keep for a given one: kNone for any that means none) and close(). Movable, not copyable.
template <typename Kind>
class UniqueOwner {
  public:
    using Value = typename Kind::Value;

    UniqueOwner() = default;
    explicit UniqueOwner(Value value) : value_(Kind::held(value)) {}
    ~UniqueOwner() { reset(); }
    UniqueOwner(UniqueOwner&& other) noexcept : value_(other.release()) {}
    UniqueOwner& operator=(UniqueOwner&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueOwner(const UniqueOwner&) = delete;
    UniqueOwner& operator=(const UniqueOwner&) = delete;

    /// The value, still owned; kNone when none.
    Value get() const { return value_; }
    explicit operator bool() const { return value_ != Kind::kNone; }
    /// Closes the value held, if any, and takes @p value.
    void reset(Value value = Kind::kNone) {
        const Value old = std::exchange(value_, Kind::held(value));
        if (old != Kind::kNone && old != value_) {
            Kind::close(old);
        }
    }
    /// Gives the value up without closing it.
    Value release() { return std::exchange(value_, Kind::kNone); }

  private:
    Value value_ = Kind::kNone;
};

}  // namespace k40::station
