// One printer's tile in the station window: its port and USB name, the step it is at, the
// transfer's progress, rate and time left, the result in colour with its reason, the KSN sent (with
// its step's result when the printer did not take it).
#pragma once

#include <QFrame>

#include "station_supervisor.h"

class QLabel;
class QProgressBar;

namespace k40::gui {

class PortTile : public QFrame {
    Q_OBJECT
  public:
    explicit PortTile(const station::PortState& state, QWidget* parent = nullptr);

    void show(const station::PortState& state);
    /// Stop was asked: a printer still at work shows "stopping" until its worker ends.
    void showStopping();
    /// Wide enough for a transfer line or a KSN on one line, in the tile's own font.
    QSize sizeHint() const override;
    /// A printer in the middle of a download, as a tile to measure the window by.
    static station::PortState sampleState();

    const std::string& port() const { return state_.port; }
    QLabel* titleLine() const { return title_; }
    QLabel* stepLine() const { return step_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* transferLine() const { return transfer_; }
    QLabel* resultLine() const { return result_; }
    QLabel* ksnLine() const { return ksn_; }

  private:
    QLabel* title_;
    QLabel* step_;
    QProgressBar* progress_;
    QLabel* transfer_;
    QLabel* result_;
    QLabel* ksn_;
    station::PortState state_;
    bool stopping_ = false;
};

}  // namespace k40::gui
