// One run of the station for the window: the supervisor started from the window's thread, its
// observer calls handed to the window's thread (at most one call queued at a time, however fast
// the printers report), and its end reported from a thread that waits for it.
#pragma once

#include <QObject>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "station_supervisor.h"

namespace k40::gui {

class StationSession : public QObject, private station::StationObserver {
    Q_OBJECT
  public:
    explicit StationSession(QObject* parent = nullptr);
    /// Stops a run still going and waits for its workers: those still running after
    /// station::kStopGraceMs are ended at once.
    ~StationSession() override;

    /// Starts a run with @p options; the supervisor copies the key parts of @p options, whose
    /// memory the caller wipes. @return "" when the workers start, else the message of the
    /// refusal (a bad job, a missing file, no port): nothing was started.
    std::string start(station::StationOptions& options);
    /// Asks every worker to stop, as Cancel does; finished() follows once they have.
    void requestStop();
    /// Ends every worker at once, whatever it is doing; finished() follows.
    void endAtOnce();
    /// Asks every worker to stop and ends those still running after @p grace_ms at once.
    void stopWithin(int grace_ms);
    bool running() const { return running_; }

    /// The ports whose state changed since the last call, each in its latest state.
    std::vector<station::PortState> takeChanges();
    /// Every port's state now.
    std::vector<station::PortState> states() const;
    /// The serial number of the printer waiting on @p port: "" when taken (its job starts), else
    /// why it was refused (the port waits for another).
    std::string giveSerial(const std::string& port, const std::string& serial);
    /// The run against its run list so far (empty without one, or before a run).
    station::RunReconciliation reconciliation() const;

  signals:
    /// Ports changed: takeChanges() gives them.
    void portsChanged();
    /// Every worker has ended; @p result is a kStation* result.
    void finished(int result);

  private:
    void port_changed(const station::PortState& state) override;
    void onEnded(int result);

    std::unique_ptr<station::StationSupervisor> supervisor_;
    std::thread waiter_;
    bool running_ = false;
    std::mutex mutex_;
    std::map<std::string, station::PortState> changed_;  ///< guarded by mutex_
    bool queued_ = false;                                ///< guarded by mutex_
};

}  // namespace k40::gui
