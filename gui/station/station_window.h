// The station window: one job taken through several printers at once, a worker process per
// printer. The job file and the run list (the serial numbers the run is for), the operator with
// the station and key ledger in use, the ports, the key typed once when the job needs it, Start
// and Stop above; a tile per port below (a grid that scrolls), each asking for its printer's
// serial number, and a summary line when the run has ended. The job, ports and run list are
// remembered between launches. The window only draws: the supervisor runs the workers on its own
// thread (StationSession), and Start's checks run on a worker while the window waits.
#pragma once

#include <QString>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "keys/dukpt_task.h"
#include "pages/key_texts.h"
#include "station/station_session.h"
#include "widgets/key_part_fields.h"

class QCheckBox;
class QFileSystemWatcher;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;

namespace k40::app {
class SettingsStore;
}

namespace k40::gui {

class PortTile;
class TileGrid;
class UserDialogs;

/// The operator's name the window starts with: the login name of the system's user, "" when
/// unknown.
QString default_operator_name();

/// "" (the supervisor's default: k40ctl beside the running program) when k40ctl is there, else
/// k40ctl of the build folder when the window runs from one.
std::string station_worker_program();

/// What the station window needs from its program.
struct StationSetup {
    std::string ledger;         ///< the key ledger for this run; empty: the configured default
    std::string workerProgram;  ///< k40ctl; empty: beside the running program
    QString devDir = QStringLiteral("/dev");  ///< where the serial devices are looked for
    QString sysfsTtyDir = QStringLiteral("/sys/class/tty");
    /// The ports of this launch only (the simulated printers of --simulate N), checked at start;
    /// the ports remembered from earlier launches stay stored as they were.
    std::vector<std::string> ports;
    /// Serial numbers given for ports of this launch (the simulated printers'): those printers
    /// are not asked for theirs.
    std::vector<station::PortSerial> serials;
};

class StationWindow : public QWidget {
    Q_OBJECT
  public:
    using Part = KeyPart;

    StationWindow(UserDialogs& dialogs, app::SettingsStore& store, StationSetup setup,
                  QWidget* parent = nullptr);
    ~StationWindow() override;

    /// Takes @p path as the job, as choosing it in the file dialog does.
    void chooseJob(const QString& path);
    /// Adds @p path to the ports, checked, as typing it and Add do.
    void addPort(const QString& path);
    /// Takes @p path as the run list, as choosing it in the file dialog does; "" for none. A list
    /// that cannot be read is refused with its message. @return whether it was taken.
    bool chooseRunList(const QString& path);
    bool running() const { return session_.running(); }

    QPushButton* jobButton() const { return jobButton_; }
    QLabel* jobLine() const { return jobLine_; }
    QPushButton* runListButton() const { return runListButton_; }
    QPushButton* runListClearButton() const { return runListClear_; }
    QLabel* runListLine() const { return runListLine_; }
    /// Done and remaining serials of the run list; at the end, the run reconciled with it.
    QLabel* runListCounts() const { return runCounts_; }
    QListWidget* portList() const { return portList_; }
    QCheckBox* allPortsBox() const { return allPorts_; }
    QLineEdit* portEdit() const { return portEdit_; }
    QPushButton* addPortButton() const { return addPort_; }
    QLineEdit* operatorEdit() const { return operator_; }
    QLabel* stationLine() const { return stationLine_; }
    QLabel* ledgerLine() const { return ledgerLine_; }
    QPushButton* ledgerChangeButton() const { return ledgerChange_; }
    QCheckBox* repeatBox() const { return repeat_; }
    QGroupBox* keyGroup() const { return keyGroup_; }
    const Part& part(int p) const { return keyParts_.part(p); }
    QLabel* keyCheckValue() const { return keyCheck_; }
    QLabel* ipekCheckValue() const { return ipekCheck_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* stopButton() const { return stop_; }
    /// The tile of @p port, or nullptr.
    PortTile* tile(const QString& port) const;
    QLabel* summaryLine() const { return summary_; }
    TileGrid* tileGrid() const { return tilesGrid_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* buildJob();
    QWidget* buildRunList();
    QWidget* buildWho();
    QWidget* buildPorts();
    QWidget* buildKeys();
    QWidget* buildButtons();
    void fillPortList();
    std::vector<std::string> checkedPorts() const;
    void onAllPorts(bool checked);
    void onPortItemChanged();
    void onChooseJob();
    void onAddPort();
    void onChangeLedger();
    void onChooseRunList();
    void showRunListCounts(bool ended);
    void onSerialEntered(PortTile* tile, const QString& serial);
    /// Keyboard focus (where a barcode scanner types) to the first tile asking for a serial
    /// number after @p after (nullptr: from the first), unless one asking has it already.
    void focusWaitingTile(const PortTile* after);
    /// The station name and key ledger the next Start uses.
    void showLedger();
    /// Takes the job and ports stored by an earlier launch.
    void restorePlaces();
    /// Keeps the job and the ports checked for the next launch.
    void storePlaces();
    void updateCheckValues();
    /// Start is enabled when no run goes on and the key the job needs is confirmed.
    void updateStart();
    /// Asks the job's questions (downloads, long prints) once; @return false when one was
    /// answered No.
    bool askJobQuestions(bool& yes);
    void wipeKeys();
    void onStart();
    void onStop();
    /// Every tile still at work shows "stopping".
    void markStopping();
    std::vector<PortTile*> makeTiles(const std::vector<std::string>& ports);
    void showTiles(const std::vector<PortTile*>& tiles);
    void onPortsChanged();
    /// The tiles of @p states' ports show them; focus goes to a tile asking for a serial number.
    void showStates(const std::vector<station::PortState>& states);
    void onFinished(int result);
    void setRunning(bool running);
    void tell(const QString& text);

    UserDialogs& dialogs_;
    app::SettingsStore& store_;
    StationSetup setup_;
    QPushButton* jobButton_;
    QLabel* jobLine_;
    QPushButton* runListButton_;
    QLabel* runListLine_;
    QPushButton* runListClear_;
    QLabel* runCounts_;
    QListWidget* portList_;
    QFileSystemWatcher* deviceWatcher_;
    QCheckBox* allPorts_;
    QLineEdit* portEdit_;
    QPushButton* addPort_;
    QLineEdit* operator_;
    QLabel* stationLine_;
    QLabel* ledgerLine_;
    QPushButton* ledgerChange_;
    QCheckBox* repeat_;
    QGroupBox* keyGroup_ = nullptr;
    KeyPartFields keyParts_;
    QLabel* keyCheck_;
    QLabel* ipekCheck_;
    QPushButton* start_;
    QPushButton* stop_;
    QScrollArea* tilesArea_;
    TileGrid* tilesGrid_;
    std::map<std::string, PortTile*> tiles_;
    QLabel* summary_;
    QString jobPath_;
    QString runListPath_;
    size_t runListSize_ = 0;  ///< serials on the run list
    bool jobNeedsKeys_ = false;
    keys::KeyInputType keyType_ = keys::KeyInputType::Bdk;
    std::string jobKsn_;
    bool closeWhenStopped_ = false;
    bool stopAsked_ = false;  ///< Stop was pressed in this run: the next ends every worker
    bool starting_ = false;   ///< Start's checks run on their worker
    bool restoring_ = true;   ///< the stored places are being taken: nothing is stored meanwhile
    StationSession session_;
};

}  // namespace k40::gui
