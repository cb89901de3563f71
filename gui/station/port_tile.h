// One printer's tile in the station window: its port and USB name, the printer's serial number,
// the step it is at, the transfer's progress, rate and time left, the result in colour with its
// reason, the KSN sent (with its step's result when the printer did not take it). While a printer
// waits for its serial number the tile asks for it in a field that takes what a barcode scanner
// types (the label's text, then Enter).
#pragma once

#include <QFrame>

#include "station_supervisor.h"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace k40::gui {

class PortTile : public QFrame {
    Q_OBJECT
  public:
    explicit PortTile(const station::PortState& state, QWidget* parent = nullptr);

    void show(const station::PortState& state);
    /// Stop was asked (@p on): a printer still at work shows "stopping" until its worker ends.
    void showStopping(bool on);
    /// The serial number typed was refused with @p text: shown, and the field asks again.
    void showRefusal(const QString& text);
    /// The serial number typed was taken: the field rests until the printer's job starts.
    void serialTaken();
    /// The field asks for a serial number now.
    bool asksForSerial() const;
    /// Wide enough for a transfer line or a KSN on one line, in the tile's own font.
    QSize sizeHint() const override;
    /// A printer in the middle of a download, as a tile to measure the window by.
    static station::PortState sampleState();

    const std::string& port() const { return state_.port; }
    QLabel* titleLine() const { return title_; }
    QLabel* serialLine() const { return serial_; }
    QLineEdit* serialEdit() const { return serialEdit_; }
    QLabel* stepLine() const { return step_; }
    QProgressBar* progressBar() const { return progress_; }
    QLabel* transferLine() const { return transfer_; }
    QLabel* resultLine() const { return result_; }
    QLabel* ksnLine() const { return ksn_; }

  signals:
    /// Enter in the serial field: @p serial for the printer on this tile's port.
    void serialEntered(const QString& serial);

  private:
    QString resultText() const;

    QLabel* title_;
    QLabel* serial_;
    QWidget* serialRow_;
    QLineEdit* serialEdit_;
    QLabel* step_;
    QProgressBar* progress_;
    QLabel* transfer_;
    QLabel* result_;
    QLabel* ksn_;
    station::PortState state_;
    bool stopping_ = false;
    QString refusal_;  ///< the last refusal of a typed serial, while the printer waits
};

}  // namespace k40::gui
