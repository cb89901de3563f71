/*
 * Runs a supervisor for the window and brings its news back to the thread this object lives in.
 * start() launches the supervisor and a waiter thread that blocks until the run ends; both the
 * observer's calls and the end come back as queued calls. Changed states gather in changed_ under
 * mutex_, one per port, until takeChanges() empties it. running_ turns false in onEnded() before
 * finished() is emitted, so a receiver of that signal already sees running() as false.
 */
#include "station/station_session.h"

#include <QMetaObject>

namespace k40::gui {

StationSession::StationSession(QObject* parent) : QObject(parent) {}

StationSession::~StationSession() {
    // The waiter uses supervisor_ and this object, so it is joined before either goes; stopping
    // the run first lets its wait() return.
    if (supervisor_ != nullptr && running_) {
        supervisor_->stop_within(station::kStopGraceMs);
    }
    if (waiter_.joinable()) {
        waiter_.join();
    }
}

std::string StationSession::start(station::StationOptions& options) {
    if (waiter_.joinable()) {
        waiter_.join();  // the previous run's waiter, which has ended (running_ is false)
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // States left from the previous run must not reach the new one's tiles. queued_ stays as
        // it is: a call already queued still comes.
        changed_.clear();
    }
    supervisor_ = std::make_unique<station::StationSupervisor>();
    const std::string refusal = supervisor_->start(options, *this);
    if (!refusal.empty()) {
        return refusal;
    }
    running_ = true;
    waiter_ = std::thread([this] {
        const int result = supervisor_->wait();
        QMetaObject::invokeMethod(
            this, [this, result] { onEnded(result); }, Qt::QueuedConnection);
    });
    return {};
}

void StationSession::requestStop() {
    if (supervisor_ != nullptr && running_) {
        supervisor_->request_stop();
    }
}

void StationSession::endAtOnce() {
    if (supervisor_ != nullptr && running_) {
        supervisor_->end_at_once();
    }
}

void StationSession::stopWithin(int grace_ms) {
    if (supervisor_ != nullptr && running_) {
        supervisor_->stop_within(grace_ms);
    }
}

// On the supervisor's thread: the state is kept, and the window is called once for however many
// changes come before it has taken them.
void StationSession::port_changed(const station::PortState& state) {
    const std::lock_guard<std::mutex> lock(mutex_);
    changed_[state.port] = state;
    if (!queued_) {
        queued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { emit portsChanged(); }, Qt::QueuedConnection);
    }
}

std::vector<station::PortState> StationSession::takeChanges() {
    std::vector<station::PortState> changes;
    const std::lock_guard<std::mutex> lock(mutex_);
    // Reset under the same lock that empties changed_: a change that comes later queues a new
    // call, so none is left waiting unseen.
    queued_ = false;
    changes.reserve(changed_.size());
    for (auto& [port, state] : changed_) {
        changes.push_back(std::move(state));
    }
    changed_.clear();
    return changes;
}

std::vector<station::PortState> StationSession::states() const {
    return supervisor_ != nullptr ? supervisor_->states() : std::vector<station::PortState>{};
}

std::string StationSession::giveSerial(const std::string& port, const std::string& serial) {
    if (supervisor_ == nullptr || !running_) {
        return port + " waits for no serial number now";
    }
    return supervisor_->give_serial(port, serial);
}

station::RunReconciliation StationSession::reconciliation() const {
    return supervisor_ != nullptr ? supervisor_->reconciliation() : station::RunReconciliation{};
}

void StationSession::onEnded(int result) {
    // The waiter has done its work once it has queued this call, so the join is short.
    waiter_.join();
    running_ = false;
    emit finished(result);
}

}  // namespace k40::gui
