// The table of open ports that both port backends share: handles are small integers that are never
// handed out twice in a process, and a port is released only when no call uses it any more.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "serial/com_port.h"

namespace k40::serial::detail {

/// What the table needs of a port: the count of calls using it and the closing mark. A backend
/// derives its port from it and adds the device itself.
struct PortState {
    std::mutex lock;
    std::condition_variable idle;
    int active = 0;
    bool closing = false;
    std::string lostReason;  ///< why the line was lost; "" while it is not

    virtual ~PortState() = default;

    /// Notes that the line is lost (the first reason stays). @return kLineLost.
    int32_t markLost(const std::string& reason) {
        std::lock_guard<std::mutex> guard(lock);
        if (lostReason.empty()) {
            lostReason = reason.empty() ? std::string("the device failed") : reason;
        }
        return kLineLost;
    }

    /// @return why the line was lost, or "".
    std::string lost() {
        std::lock_guard<std::mutex> guard(lock);
        return lostReason;
    }
};

class PortTable {
  public:
    PortHandle add(std::shared_ptr<PortState> port) {
        std::lock_guard<std::mutex> guard(lock_);
        do {
            next_ = next_ == INT32_MAX ? 3 : next_ + 1;
        } while (ports_.count(next_) != 0);
        ports_.emplace(next_, std::move(port));
        return next_;
    }

    std::shared_ptr<PortState> find(PortHandle handle) {
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = ports_.find(handle);
        return it == ports_.end() ? nullptr : it->second;
    }

    std::shared_ptr<PortState> remove(PortHandle handle) {
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = ports_.find(handle);
        if (it == ports_.end()) {
            return nullptr;
        }
        auto port = std::move(it->second);
        ports_.erase(it);
        return port;
    }

  private:
    std::mutex lock_;
    std::unordered_map<PortHandle, std::shared_ptr<PortState>> ports_;
    PortHandle next_ = 2;  // handles start at 3 and are never handed out twice
};

inline PortTable& port_table() {
    static PortTable instance;
    return instance;
}

/// Holds a port in use for the length of one call; empty when the handle is not open or the
/// port is being closed.
template <class Port>
class PortUse {
  public:
    explicit PortUse(PortHandle handle)
        : port_(std::static_pointer_cast<Port>(port_table().find(handle))) {
        if (port_ == nullptr) {
            return;
        }
        std::lock_guard<std::mutex> guard(port_->lock);
        if (port_->closing) {
            port_.reset();
            return;
        }
        ++port_->active;
    }
    ~PortUse() {
        if (port_ == nullptr) {
            return;
        }
        std::lock_guard<std::mutex> guard(port_->lock);
        --port_->active;
        port_->idle.notify_all();
    }
    PortUse(const PortUse&) = delete;
    PortUse& operator=(const PortUse&) = delete;

    explicit operator bool() const { return port_ != nullptr; }
    Port& operator*() const { return *port_; }
    Port* operator->() const { return port_.get(); }

  private:
    std::shared_ptr<Port> port_;
};

/// Takes @p handle out of the table, marks the port closing, calls @p wake (which must make every
/// pending call on it return at once) and waits until no call uses it.
/// @return the port, for the backend to release its device; null when @p handle was not open.
template <class Port, class Wake>
std::shared_ptr<Port> retire_port(PortHandle handle, Wake wake) {
    auto port = std::static_pointer_cast<Port>(port_table().remove(handle));
    if (port == nullptr) {
        return nullptr;
    }
    std::unique_lock<std::mutex> guard(port->lock);
    port->closing = true;
    wake(*port);
    port->idle.wait(guard, [&] { return port->active == 0; });
    return port;
}

}  // namespace k40::serial::detail
