// The simulated printer's control commands ("swipe T1|T2|T3", "fault NAME", ... as k40-printer-sim
// takes them) read from a file descriptor while the window runs: in --simulate mode the window's
// standard input, so that a card can be swiped on the simulated printer at any time.
#pragma once

#include <QObject>

#include <string>

#include "sim_commands.h"

class QSocketNotifier;

namespace k40::sim {
class PrinterSim;
}

namespace k40::gui {

class SimControl : public QObject {
    Q_OBJECT
  public:
    /// Reads commands from @p fd (not owned) for @p sim; "flash-save" without a file writes
    /// @p flashPath.
    SimControl(sim::PrinterSim& sim, int fd, std::string flashPath, QObject* parent = nullptr);

  signals:
    /// The command "quit" arrived: the window should close.
    void quitRequested();

  private:
    void onReadable();

    sim::PrinterSim& sim_;
    int fd_;
    std::string flashPath_;
    sim::SimCommandLines lines_;
    QSocketNotifier* notifier_;
};

}  // namespace k40::gui
