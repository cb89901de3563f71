/*
 * Lets an operator choose a job, ports and a run list, run the job and follow each printer in a
 * tile of its own. The constructor builds the controls and restores the stored places. onStart()
 * gathers the options, makes the tiles and starts session_ away from the window's thread; after
 * that portsChanged leads to showStates() and finished to onFinished(), which both find their
 * tiles by port in tiles_. setRunning() switches the controls between a run and the time between
 * runs. The key parts are wiped once a run has started and when the window closes.
 */
#include "station/station_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "crypto/secure_memory.h"
#include "dialogs/ledger_choice_dialog.h"
#include "download/download_thread.h"
#include "dukpt_entries.h"
#include "job_preflight.h"
#include "log_folder.h"
#include "os_user.h"
#include "port_texts.h"
#include "run_list.h"
#include "serial/serial_devices.h"
#include "settings_store.h"
#include "shell/app_icon.h"
#include "shell/exchange.h"
#include "shell/page_controls.h"
#include "shell/user_dialogs.h"
#include "station/job_keys.h"
#include "station/port_tile.h"
#include "station/station_places.h"
#include "station/tile_grid.h"
#include "station/window_wording.h"
#include "station_ledger.h"
#include "worker_process.h"

namespace k40::gui {
namespace {

constexpr const char* kFolderValue = "FOLDER_STATION";
constexpr const char* kCloseQuestion =
    "Printers are still running. Stop them and close the window?";
constexpr const char* kStopping =
    "Stopping every printer; each ends its current step safely first (Stop again ends them at "
    "once).";
constexpr const char* kEndingAtOnce = "Ending every printer at once.";
constexpr const char* kConfirmKeys =
    "Confirm each key part first: type it in Key and again in Verify, then check its OK box.";
constexpr const char* kNoPort =
    "No port is checked: check one in Ports, add one with Other port, or check All ports.";
constexpr int kPathRole = Qt::UserRole;
// Set on rows that come from the device list, even when the name is empty; a row added by hand has
// no valid value here, and fillPortList() tells the two apart by that.
constexpr int kUsbNameRole = Qt::UserRole + 1;

QString type_name(keys::KeyInputType type) {
    return type == keys::KeyInputType::Ipek ? QStringLiteral("IPEK") : QStringLiteral("BDK");
}

// Columns of tiles the window makes room for at its first size.
constexpr int kFirstColumns = 2;
constexpr int kFirstRows = 2;
// Serials named in each list of the run's reconciliation; the rest are counted.
constexpr size_t kListedSerials = 10;

// Replaces the accessible name along with the text, so a screen reader gets the value shown.
// Unlike the lines of a tile, an empty one is not hidden.
void show_text(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(text);
}

}  // namespace

QString default_operator_name() {
    return QString::fromStdString(app::os_user_name());
}

// Returns "" in two cases: when the supervisor's default can be run, and when neither program can.
// A window program in /b/gui looks for /b/gui/../cli/k40ctl and returns it as /b/cli/k40ctl.
std::string station_worker_program() {
    if (!station::default_worker_program().empty() &&
        QFileInfo(QString::fromStdString(station::default_worker_program())).isExecutable()) {
        return {};  // the supervisor's own default: beside the running program
    }
    // In the build folder k40ctl lies in cli/, beside the window's folder.
    const QString built =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../cli/k40ctl"));
    return QFileInfo(built).isExecutable() ? QDir::cleanPath(built).toStdString() : std::string();
}

StationWindow::StationWindow(UserDialogs& dialogs, app::SettingsStore& store, StationSetup setup,
                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      dialogs_(dialogs),
      store_(store),
      setup_(std::move(setup)),
      jobButton_(new QPushButton(QStringLiteral("&Job file..."))),
      jobLine_(new QLabel),
      runListButton_(new QPushButton(QStringLiteral("Run &list..."))),
      runListLine_(new QLabel),
      runListClear_(new QPushButton(QStringLiteral("C&lear"))),
      runCounts_(new QLabel),
      portList_(new QListWidget),
      deviceWatcher_(new QFileSystemWatcher(this)),
      allPorts_(new QCheckBox(QStringLiteral("&All ports"))),
      portEdit_(new QLineEdit),
      addPort_(new QPushButton(QStringLiteral("A&dd"))),
      operator_(new QLineEdit),
      stationLine_(new QLabel),
      ledgerLine_(new QLabel),
      ledgerChange_(new QPushButton(QStringLiteral("Chan&ge..."))),
      repeat_(new QCheckBox(QStringLiteral("&Repeat (hot-plug)"))),
      keyParts_(KeyPartFields::Arrangement::Narrow),
      keyCheck_(new QLabel),
      ipekCheck_(new QLabel),
      start_(new QPushButton(QStringLiteral("&Start"))),
      stop_(new QPushButton(QStringLiteral("S&top"))),
      tilesArea_(new QScrollArea),
      tilesGrid_(new TileGrid),
      summary_(new QLabel) {
    setWindowTitle(QStringLiteral("K40 Device Manager - Station"));
    setWindowIcon(app_icon());
    setAccessibleName(windowTitle());

    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(buildJob());
    left->addWidget(buildRunList());
    left->addWidget(buildWho());
    left->addWidget(buildPorts(), 1);
    top->addLayout(left, 1);
    top->addWidget(buildKeys());

    auto* tilesArea = tilesArea_;
    tilesArea->setWidgetResizable(true);
    tilesArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // columns fit the width
    tilesArea->setWidget(tilesGrid_);
    tilesArea->setMinimumHeight(240);
    name_control(tilesArea, QStringLiteral("Printers"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buildButtons());
    layout->addWidget(tilesArea, 1);
    layout->addWidget(summary_);
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    name_value(summary_, QStringLiteral("Summary"));

    connect(&session_, &StationSession::portsChanged, this, &StationWindow::onPortsChanged);
    connect(&session_, &StationSession::finished, this, &StationWindow::onFinished);
#ifndef _WIN32
    // A serial device that comes or goes changes this directory, and the watcher then has
    // fillPortList() list the ports again.
    deviceWatcher_->addPath(setup_.devDir);
#endif
    connect(deviceWatcher_, &QFileSystemWatcher::directoryChanged, this,
            &StationWindow::fillPortList);
    // The devices are listed before restorePlaces() runs, so a stored port that is plugged in is
    // checked in its own row and just an absent one is added by hand.
    fillPortList();
    // The empty choices set the lines and buttons for a window with nothing stored. They reach
    // storePlaces() too, which restoring_ has to hold off until restorePlaces() has read the
    // stored values, or the empty ones would replace them.
    chooseJob(QString());
    chooseRunList(QString());
    restorePlaces();
    showLedger();
    setRunning(false);
    // At its first size the window holds two columns and two rows of tiles whole, in the
    // tiles' own font, beside the room its controls want; within the screen.
    const PortTile sample(PortTile::sampleState());
    const QMargins margins = layout->contentsMargins();
    const int frame = 2 * tilesArea->frameWidth();
    // The scroll bar's width is added beside the columns: with it left out, the second column
    // would no longer fit once the bar appears.
    const QSize tiles(tilesGrid_->widthFor(kFirstColumns, sample) +
                          tilesArea->verticalScrollBar()->sizeHint().width() + frame,
                      tilesGrid_->heightFor(kFirstRows, sample) + frame);
    QSize first = sizeHint();
    // The minimum height of the tile area is exchanged for the height of two rows: a hint of 700
    // with rows of 400 gives 700 - 240 + 400 = 860. expandedTo() takes the larger value in each
    // direction, so the size does not fall below the hint; the screen's limit is applied after it.
    first = first.expandedTo({tiles.width() + margins.left() + margins.right(),
                              first.height() - tilesArea->minimumHeight() + tiles.height()});
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
        first = first.boundedTo(screen->availableSize());
    }
    resize(first);
}

// Covers a window destroyed without a closeEvent() that wiped the keys. The fields and labels
// still exist at this point, which wipeKeys() needs.
StationWindow::~StationWindow() {
    wipeKeys();
}

QWidget* StationWindow::buildJob() {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(jobButton_);
    row->addWidget(jobLine_, 1);
    jobLine_->setWordWrap(true);
    jobLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    name_value(jobLine_, QStringLiteral("Job"));
    jobButton_->setAccessibleDescription(QStringLiteral("Choose the station job file"));
    connect(jobButton_, &QPushButton::clicked, this, &StationWindow::onChooseJob);
    return box;
}

// The run list: the serial numbers the run is for; a printer with another is refused.
QWidget* StationWindow::buildRunList() {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(runListButton_);
    row->addWidget(runListLine_, 1);
    row->addWidget(runCounts_);
    row->addWidget(runListClear_);
    for (QLabel* line : {runListLine_, runCounts_}) {
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    name_value(runListLine_, QStringLiteral("Run list"));
    name_value(runCounts_, QStringLiteral("Run list counts"));
    runListButton_->setAccessibleDescription(
        QStringLiteral("Choose the list of serial numbers this run is for"));
    runListClear_->setAccessibleDescription(QStringLiteral("Run without a run list"));
    connect(runListButton_, &QPushButton::clicked, this, &StationWindow::onChooseRunList);
    connect(runListClear_, &QPushButton::clicked, this, [this] { chooseRunList(QString()); });
    return box;
}

// Opens in the folder of the current list, if there is one. A cancelled dialog returns no file and
// leaves the current list in place.
void StationWindow::onChooseRunList() {
    const QString folder =
        runListPath_.isEmpty() ? QString() : QFileInfo(runListPath_).absolutePath();
    const QStringList files =
        dialogs_.openFiles(this, QStringLiteral("Run lists (*.txt)|*.txt|All Files (*.*)|*.*||"),
                           QStringLiteral("txt"), false, folder);
    if (!files.isEmpty()) {
        chooseRunList(files.front());
    }
}

// An empty path means no run list. A list that cannot be loaded is reported and returns false with
// the previous choice untouched, because the members are set after the check.
bool StationWindow::chooseRunList(const QString& path) {
    size_t size = 0;
    if (!path.isEmpty()) {
        const station::RunListLoad load = station::load_run_list(path.toStdString());
        if (!load.error.empty()) {
            tell(QString::fromStdString(load.error));
            return false;
        }
        size = load.serials.size();
    }
    runListPath_ = path;
    runListSize_ = size;
    show_text(runListLine_, path.isEmpty() ? QStringLiteral("No run list")
                                           : QStringLiteral("%1: %2 serial number%3")
                                                 .arg(shown_path(path))
                                                 .arg(size)
                                                 .arg(size == 1 ? QString() : QStringLiteral("s")));
    show_text(runCounts_, QString());
    runListClear_->setEnabled(!path.isEmpty() && !session_.running());
    storePlaces();
    return true;
}

// "3 done, 7 remaining" while the run goes on; at its end the run reconciled with the list.
void StationWindow::showRunListCounts(bool ended) {
    if (runListPath_.isEmpty()) {
        return;
    }
    const station::RunReconciliation run = session_.reconciliation();
    const size_t done = run.done.size();
    // The sizes are unsigned, so the comparison keeps a done count above the list's size from
    // wrapping round to a huge number: 10 listed with 3 done leaves 7, with 12 done leaves 0.
    const size_t remaining = runListSize_ > done ? runListSize_ - done : 0;
    if (!ended) {
        show_text(runCounts_, QStringLiteral("%1 done, %2 remaining").arg(done).arg(remaining));
        return;
    }
    QString text = QStringLiteral("%1 of %2 done.").arg(done).arg(runListSize_);
    // Adds one sentence for a list that is not empty. Twelve failed serials give " Failed: " with
    // the first ten, then " and 2 more."; ten or fewer end in a plain full stop.
    const auto list = [&](const char* caption, const std::vector<std::string>& serials) {
        if (serials.empty()) {
            return;
        }
        QStringList shown;
        for (size_t i = 0; i < serials.size() && i < kListedSerials; ++i) {
            shown << QString::fromStdString(serials[i]);
        }
        text += QStringLiteral(" %1: %2").arg(QString::fromUtf8(caption),
                                              shown.join(QStringLiteral(", ")));
        text += serials.size() > kListedSerials
                    ? QStringLiteral(" and %1 more.").arg(serials.size() - kListedSerials)
                    : QStringLiteral(".");
    };
    list("Failed", run.failed);
    list("Refused", run.refused);
    list("Never seen", run.never_seen);
    show_text(runCounts_, text);
}

// Who runs the job, and where its records go: the operator (the system's user unless typed), the
// station's name and the key ledger, whose password never shows.
QWidget* StationWindow::buildWho() {
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(buddy_label(QStringLiteral("&Operator:"), operator_), 0, 0);
    grid->addWidget(operator_, 0, 1);
    grid->addWidget(stationLine_, 0, 2, 1, 2);
    grid->addWidget(ledgerLine_, 1, 0, 1, 3);
    grid->addWidget(ledgerChange_, 1, 3, Qt::AlignRight | Qt::AlignTop);
    grid->setColumnStretch(2, 1);
    operator_->setText(default_operator_name());
    operator_->setToolTip(QStringLiteral("Who runs the job: kept in each printer's record"));
    operator_->setMinimumWidth(operator_->fontMetrics().averageCharWidth() * 16);
    for (QLabel* line : {stationLine_, ledgerLine_}) {
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    name_value(stationLine_, QStringLiteral("Station"));
    name_value(ledgerLine_, QStringLiteral("Key ledger"));
    ledgerChange_->setAccessibleDescription(
        QStringLiteral("Choose the key ledger and the station name"));
    connect(ledgerChange_, &QPushButton::clicked, this, &StationWindow::onChangeLedger);
    return box;
}

void StationWindow::restorePlaces() {
    const StationPlaces places = load_station_places(store_);
    if (!places.job.isEmpty()) {
        chooseJob(places.job);
    }
    // Ports given in setup_ take the place of the stored ones and are not added to them;
    // storePlaces() follows the same rule.
    if (setup_.ports.empty()) {
        for (const QString& port : places.ports) {
            addPort(port);
        }
    }
    for (const std::string& port : setup_.ports) {
        addPort(QString::fromStdString(port));
    }
    if (!places.runList.isEmpty() &&
        station::load_run_list(places.runList.toStdString()).error.empty()) {
        chooseRunList(places.runList);  // one that cannot be read now is left out, unasked
    }
    // From here on storePlaces() writes to the store.
    restoring_ = false;
}

void StationWindow::storePlaces() {
    if (restoring_) {
        return;
    }
    StationPlaces places{jobPath_, {}, runListPath_};
    // With ports given in setup_ the rows checked are for this launch, so the stored port list is
    // read and written back as it was, while the job and run list are updated.
    if (!setup_.ports.empty()) {
        places.ports = load_station_places(store_).ports;
    } else {
        for (const std::string& port : checkedPorts()) {
            places.ports << QString::fromStdString(port);
        }
    }
    store_station_places(store_, places);
}

void StationWindow::showLedger() {
    // Reads the station name and the ledger's location from the store anew, so it has to be called
    // after anything that may change them; onStart() calls it too, to show what the run is given.
    show_text(
        stationLine_,
        QStringLiteral("Station: %1").arg(QString::fromStdString(ledger::station_name(store_))));
    const ledger::LedgerLocation location = ledger::station_ledger_location(setup_.ledger, store_);
    show_text(ledgerLine_, QStringLiteral("Key ledger: %1")
                               .arg(QString::fromStdString(ledger::ledger_line(location))));
}

void StationWindow::onChangeLedger() {
    LedgerChoiceDlg dialog(dialogs_, store_, ledger::station_ledger_location(setup_.ledger, store_),
                           this);
    if (dialog.exec() == QDialog::Accepted) {
        showLedger();
    }
}

QWidget* StationWindow::buildPorts() {
    auto* group = new QGroupBox(QStringLiteral("Ports"));
    auto* grid = new QGridLayout(group);
    name_control(portList_, group->title());
    // Room for five to seven ports without scrolling; the tiles below take the rest.
    const int rowHeight = portList_->fontMetrics().height() + 2;
    portList_->setMinimumHeight(rowHeight * 5);
    portList_->setMaximumHeight(rowHeight * 7 + 2 * portList_->frameWidth());
    grid->addWidget(portList_, 0, 0, 1, 3);
    grid->addWidget(allPorts_, 1, 0);
    grid->addWidget(repeat_, 1, 1, 1, 2, Qt::AlignRight);
    grid->addWidget(buddy_label(QStringLiteral("Other &port:"), portEdit_), 2, 0);
    grid->addWidget(portEdit_, 2, 1);
    grid->addWidget(addPort_, 2, 2);
    grid->setColumnStretch(1, 1);
    portEdit_->setToolTip(QStringLiteral("A device path or COMn that is not in the list"));
    addPort_->setAccessibleDescription(QStringLiteral("Add the port typed beside"));
    repeat_->setToolTip(QStringLiteral(
        "When a printer is unplugged and another is plugged into the same port, run the job on "
        "the new one, until Stop"));
    // toggled also fires when code sets the box, not just on a click, which is why
    // onPortItemChanged() blocks the box's signals while it sets it.
    connect(allPorts_, &QCheckBox::toggled, this, &StationWindow::onAllPorts);
    connect(portList_, &QListWidget::itemChanged, this, &StationWindow::onPortItemChanged);
    connect(addPort_, &QPushButton::clicked, this, &StationWindow::onAddPort);
    connect(portEdit_, &QLineEdit::returnPressed, this, &StationWindow::onAddPort);
    return group;
}

QWidget* StationWindow::buildKeys() {
    keyGroup_ = new QGroupBox(QStringLiteral("Key typed once"));
    auto* layout = new QVBoxLayout(keyGroup_);
    for (int p = 0; p < 2; ++p) {
        QLineEdit* key = keyParts_.part(p).key;
        key->setMinimumWidth(key->fontMetrics().horizontalAdvance(QLatin1Char('F')) * 34);
        layout->addWidget(keyParts_.part(p).group);
    }
    layout->addWidget(keyCheck_);
    layout->addWidget(ipekCheck_);
    layout->addStretch(1);
    name_value(keyCheck_, QStringLiteral("Key check value"));
    name_value(ipekCheck_, QStringLiteral("IPEK check value"));
    connect(&keyParts_, &KeyPartFields::refused, this, &StationWindow::tell);
    // Confirming a part affects two things, so the signal has two receivers: the check values that
    // can be shown and whether Start is allowed.
    connect(&keyParts_, &KeyPartFields::okBoxTaken, this, &StationWindow::updateCheckValues);
    connect(&keyParts_, &KeyPartFields::okBoxTaken, this, &StationWindow::updateStart);
    return keyGroup_;
}

QWidget* StationWindow::buildButtons() {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(start_);
    row->addWidget(stop_);
    start_->setAccessibleDescription(QStringLiteral("Run the job on every port checked"));
    stop_->setAccessibleDescription(QStringLiteral("Stop every printer the way Cancel does"));
    connect(start_, &QPushButton::clicked, this, &StationWindow::onStart);
    connect(stop_, &QPushButton::clicked, this, &StationWindow::onStop);
    return box;
}

// Before a key can be typed: from now on the process can neither be dumped nor attached to.
void StationWindow::showEvent(QShowEvent* event) {
    crypto::forbid_process_dumps();
    QWidget::showEvent(event);
}

// Closing while printers run asks first, then stops them and closes once they have stopped; a
// worker that has not stopped within station::kStopGraceMs is ended at once, so none holds the
// window.
void StationWindow::closeEvent(QCloseEvent* event) {
    if (starting_) {
        event->ignore();  // Start's checks end first; their worker holds the key parts
        return;
    }
    if (session_.running()) {
        event->ignore();
        // A second attempt to close while the printers are already being stopped for it is ignored
        // without asking again.
        if (closeWhenStopped_ ||
            !dialogs_.ask(this, QString(), QString::fromUtf8(kCloseQuestion), BoxIcon::Question)) {
            return;
        }
        // onFinished() reads this flag and calls close() again; the present event stays ignored,
        // because the run's end is still to be reported to this window.
        closeWhenStopped_ = true;
        // Counts as the first Stop, so the Stop button now ends the printers at once.
        stopAsked_ = true;
        session_.stopWithin(station::kStopGraceMs);
        const QString text = QString::fromUtf8(kStopping);
        show_text(summary_, text);
        markStopping();
        return;
    }
    // Wiped here and not left to the destructor, since a closed window may live on hidden.
    wipeKeys();
    QWidget::closeEvent(event);
}

// The serial devices present with their USB names; ports added by hand and the checks stay.
void StationWindow::fillPortList() {
    // The list is rebuilt from nothing, so what the device list cannot tell is saved first: the
    // check of each row by its path, and the paths added by hand, known by their lack of a USB
    // name value.
    std::map<QString, Qt::CheckState> checks;
    QStringList added;
    for (int i = 0; i < portList_->count(); ++i) {
        const QListWidgetItem* item = portList_->item(i);
        checks[item->data(kPathRole).toString()] = item->checkState();
        if (!item->data(kUsbNameRole).isValid()) {
            added << item->data(kPathRole).toString();
        }
    }
    // Without this, setting a new row's check would run onPortItemChanged(), which would store the
    // half-built list as the ports checked.
    const QSignalBlocker blocker(portList_);
    portList_->clear();
#ifdef _WIN32
    const auto devices = serial::list_serial_devices();
#else
    const auto devices =
        serial::list_serial_devices(setup_.devDir.toStdString(), setup_.sysfsTtyDir.toStdString());
#endif
    const auto add = [&](const QString& path, const QString& text, const QVariant& usbName) {
        auto* item = new QListWidgetItem(text, portList_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setData(kPathRole, path);
        item->setData(kUsbNameRole, usbName);
        const auto kept = checks.find(path);
        // A path that was listed before keeps its check, even an unchecked one; a new one follows
        // All ports, so with that box on a printer just plugged in is checked at once.
        item->setCheckState(kept != checks.end()     ? kept->second
                            : allPorts_->isChecked() ? Qt::Checked
                                                     : Qt::Unchecked);
    };
    for (const serial::SerialDeviceInfo& device : devices) {
        const QString path = QString::fromStdString(device.path);
        const QString name = QString::fromStdString(device.description);
        add(path, name.isEmpty() ? path : path + QStringLiteral("  ") + name, name);
        // A port typed by hand that now shows up as a device gets the device's row, not two rows.
        added.removeAll(path);
    }
    for (const QString& path : added) {
        add(path, path, QVariant());
    }
}

// The order is that of the list, and both the run's options and its tiles follow it.
std::vector<std::string> StationWindow::checkedPorts() const {
    std::vector<std::string> ports;
    for (int i = 0; i < portList_->count(); ++i) {
        const QListWidgetItem* item = portList_->item(i);
        if (item->checkState() == Qt::Checked) {
            ports.push_back(item->data(kPathRole).toString().toStdString());
        }
    }
    return ports;
}

void StationWindow::onAllPorts(bool checked) {
    // Without the blocker each row changed would call onPortItemChanged(), which would set the All
    // ports box again and write to the store once per row; this way there is one write after the
    // last row.
    const QSignalBlocker blocker(portList_);
    for (int i = 0; i < portList_->count(); ++i) {
        portList_->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    storePlaces();
}

// "All ports" stays checked only while every port is.
void StationWindow::onPortItemChanged() {
    // An empty list does not count as all checked.
    bool all = portList_->count() > 0;
    for (int i = 0; i < portList_->count(); ++i) {
        all = all && portList_->item(i)->checkState() == Qt::Checked;
    }
    // Setting the box would otherwise run onAllPorts(): unchecking one of three checked ports
    // would clear All ports, and that would uncheck the other two.
    const QSignalBlocker blocker(allPorts_);
    allPorts_->setChecked(all);
    storePlaces();
}

// Spaces around the path are dropped and an empty one is ignored. A port already listed is checked
// and not listed twice.
void StationWindow::addPort(const QString& path) {
    const QString port = path.trimmed();
    if (port.isEmpty()) {
        return;
    }
    for (int i = 0; i < portList_->count(); ++i) {
        if (portList_->item(i)->data(kPathRole).toString() == port) {
            // The row is in the list already, so a change of its check emits itemChanged and
            // onPortItemChanged() runs by itself.
            portList_->item(i)->setCheckState(Qt::Checked);
            return;
        }
    }
    auto* item = new QListWidgetItem(port);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    // No USB name is set, which marks the row as added by hand and lets it outlive the next
    // fillPortList().
    item->setData(kPathRole, port);
    item->setCheckState(Qt::Checked);
    portList_->addItem(item);
    // Called directly because the check was set before the row joined the list, and adding a row
    // does not emit itemChanged.
    onPortItemChanged();
}

void StationWindow::onAddPort() {
    addPort(portEdit_->text());
    portEdit_->clear();
}

void StationWindow::onChooseJob() {
    QString folder;
    std::string stored;
    if (store_.readString(kFolderValue, stored)) {
        folder = QString::fromStdString(stored);
    }
    const QStringList files = dialogs_.openFiles(
        this, QStringLiteral("Station jobs (*.toml)|*.toml|All Files (*.*)|*.*||"),
        QStringLiteral("toml"), false, folder);
    if (files.isEmpty()) {
        return;
    }
    const QString chosen = QFileInfo(files.front()).absolutePath();
    if (chosen != folder) {
        store_.writeString(kFolderValue, chosen.toStdString());
    }
    chooseJob(files.front());
}

// The job is read to learn whether it needs a key typed here; a job that cannot be read is
// refused at Start with its message, before any printer starts.
void StationWindow::chooseJob(const QString& path) {
    jobPath_ = path;
    // An empty path or an unreadable job gives the defaults here: no typed key, so the key group
    // is hidden and Start is not held back by it.
    const JobKeys needs = job_keys(path.toStdString());
    jobNeedsKeys_ = needs.typed;
    keyType_ = needs.type;
    jobKsn_ = needs.ksn;
    const QString shown = path.isEmpty() ? QStringLiteral("No job chosen") : shown_path(path);
    show_text(jobLine_, shown);
    storePlaces();
    keyGroup_->setVisible(jobNeedsKeys_);
    keyParts_.name(type_name(keyType_));
    // This and updateStart() depend on the key type, KSN and need set above, so they come last.
    updateCheckValues();
    updateStart();
}

// The check values of the parts whose OK box is checked, of the key and of the IPEK for a BDK
// with the job's KSN.
void StationWindow::updateCheckValues() {
    const keys::KeyCheckValues values = keyParts_.showCheckValues(keyType_, jobKsn_);
    show_check_value(keyCheck_, values.key.empty() ? QString()
                                                   : QStringLiteral("%1 KCV: %2")
                                                         .arg(type_name(keyType_),
                                                              QString::fromStdString(values.key)));
    show_check_value(ipekCheck_, values.ipek.empty()
                                     ? QString()
                                     : QStringLiteral("IPEK for KSN %1 KCV: %2")
                                           .arg(QString::fromStdString(jobKsn_),
                                                QString::fromStdString(values.ipek)));
}

// The key parts leave the window: the hidden texts and the fields are overwritten.
void StationWindow::wipeKeys() {
    keyParts_.wipe();
    updateCheckValues();
    updateStart();
}

// A job without a typed key needs no confirmation. A missing port does not disable the button;
// onStart() tells the operator about it.
void StationWindow::updateStart() {
    start_->setEnabled(!session_.running() && (!jobNeedsKeys_ || keyParts_.confirmed()));
}

// Returns false when the operator says no to a question, which calls the start off. yes ends up
// true when at least one question was asked and agreed to: a job with none leaves it false, so the
// run is not told of a consent that nobody gave.
bool StationWindow::askJobQuestions(bool& yes) {
    yes = false;
    const station::JobLoad load = station::load_job_file(jobPath_.toStdString());
    if (!load.error.empty()) {
        return true;  // Start's refusal says why
    }
    for (const std::string& question :
         station::job_questions(load.job, download::frameSize.load())) {
        if (!dialogs_.ask(this, QString(), QString::fromStdString(question), BoxIcon::Warning)) {
            return false;
        }
        yes = true;
    }
    return true;
}

void StationWindow::tell(const QString& text) {
    dialogs_.message(this, QString(), text, BoxIcon::Warning);
}

// The key confirmation, the ports, the job's questions and the key entries are checked here, and a
// failure returns before tiles are made or the session is started. The checks inside
// session_.start() come last and hand their refusal back as text.
void StationWindow::onStart() {
    station::StationOptions options;
    if (jobNeedsKeys_ && !keyParts_.confirmed()) {
        tell(QString::fromUtf8(kConfirmKeys));
        return;
    }
    options.ports = checkedPorts();
    if (options.ports.empty()) {
        tell(QString::fromUtf8(kNoPort));
        return;
    }
    if (!askJobQuestions(options.yes)) {
        return;
    }
    // Declared at this level and not in the block below, so the key memory is still there when
    // session_.start() reads the options.
    KeyTexts texts;  // locked memory, wiped when it goes; the supervisor copies the parts
    if (jobNeedsKeys_) {
        keyParts_.effectiveKeys(texts);
        const keys::EntryRefusal refusal = keys::check_test_entries(texts.part(0), texts.part(1));
        if (refusal.field != keys::EntryField::None) {
            tell(QString::fromStdString(refusal.message));
            // A refusal of part 2 puts the cursor in the second field, any other refusal in the
            // first.
            keyParts_.part(refusal.field == keys::EntryField::Part2 ? 1 : 0).key->setFocus();
            return;
        }
        options.key_part1 = texts.part(0);
        options.key_part2 = texts.part(1);
    }
    options.job_path = jobPath_.toStdString();
    options.repeat = repeat_->isChecked();
    options.operator_name = operator_->text().trimmed().toStdString();
    options.run_list = runListPath_.toStdString();
    options.serials = setup_.serials;
    // The window's settings, as they are now, for every worker of the run.
    options.ledger = ledger::station_ledger_location(setup_.ledger, store_).location;
    options.log_folder = app::choose_log_folder("", store_).folder;
    options.station = ledger::station_name(store_);
    options.frame_size = download::frameSize;
    options.worker_program = setup_.workerProgram;
    showLedger();
    // The checks (files, keys, a ledger server that may take seconds to answer) run on a worker
    // whose stack is wiped; the window keeps painting, with input held off.
    const std::vector<PortTile*> tiles = makeTiles(options.ports);
    std::string refusal;
    // closeEvent() refuses to close while this is set. It has to be cleared right after the call,
    // before the refusal branch returns, or the window could not be closed any more.
    starting_ = true;
    run_key_exchange([&] {
        refusal = session_.start(options);
        return 0;
    });
    starting_ = false;
    if (!refusal.empty()) {
        // These tiles never reached tiles_ or showTiles(), so they are deleted here, and the tiles
        // of the run before stay in place.
        for (PortTile* tile : tiles) {
            delete tile;
        }
        tell(window_wording(refusal));
        return;
    }
    // Not done on a refusal, so the operator can correct the cause and start again without typing
    // the key parts anew.
    if (jobNeedsKeys_) {
        wipeKeys();
    }
    storePlaces();
    // The tiles have to be in tiles_ before showStates() below, which skips a port it cannot find
    // there.
    showTiles(tiles);
    show_text(summary_, QString());
    setRunning(true);
    // Changes the supervisor reported during the checks came before the tiles.
    session_.takeChanges();
    // Read after the dropped changes, so nothing is missed: a change that comes in between is part
    // of these states and is queued again as well.
    showStates(session_.states());
}

// The first Stop stops every printer at its next safe point; a second ends them at once.
void StationWindow::onStop() {
    // Read before it is set, as it tells the first press from the second. After the second the
    // button is disabled, since there is nothing stronger to ask for; setRunning() sets both up
    // again for the next run.
    const bool again = stopAsked_;
    stopAsked_ = true;
    if (again) {
        session_.endAtOnce();
        stop_->setEnabled(false);
    } else {
        session_.requestStop();
    }
    show_text(summary_, QString::fromUtf8(again ? kEndingAtOnce : kStopping));
    markStopping();
}

void StationWindow::markStopping() {
    // A tile whose printer has already ended goes on showing its result; PortTile::resultText()
    // sees to that.
    for (auto& [port, shown] : tiles_) {
        shown->showStopping(true);
    }
}

// A tile per port of the run, in the order they were checked.
// Made before the workers start, so that 64 tiles are not made while 64 workers start up.
std::vector<PortTile*> StationWindow::makeTiles(const std::vector<std::string>& ports) {
    std::map<std::string, std::string> usbNames;
    for (int row = 0; row < portList_->count(); ++row) {
        const QListWidgetItem* item = portList_->item(row);
        usbNames[item->data(kPathRole).toString().toStdString()] =
            item->data(kUsbNameRole).toString().toStdString();
    }
    std::vector<PortTile*> tiles;
    for (const std::string& port : ports) {
        station::PortState state;
        state.port = port;
        state.usb_name = usbNames[port];
        auto* tile = new PortTile(state, tilesGrid_);  // hidden until the grid shows it
        // The tile goes along in the capture because the signal carries just the serial, not the
        // port it is for.
        connect(tile, &PortTile::serialEntered, this,
                [this, tile](const QString& serial) { onSerialEntered(tile, serial); });
        tiles.push_back(tile);
    }
    return tiles;
}

void StationWindow::showTiles(const std::vector<PortTile*>& tiles) {
    // Emptied first, so that no port of the last run can still lead to a tile from that run.
    tiles_.clear();
    for (PortTile* tile : tiles) {
        tiles_[tile->port()] = tile;
    }
    tilesGrid_->setTiles({tiles.begin(), tiles.end()});
}

PortTile* StationWindow::tile(const QString& port) const {
    const auto found = tiles_.find(port.toStdString());
    return found != tiles_.end() ? found->second : nullptr;
}

void StationWindow::onPortsChanged() {
    showStates(session_.takeChanges());
}

void StationWindow::showStates(const std::vector<station::PortState>& states) {
    // Set only by states whose tile was found. The focus is moved after the loop, when the tiles
    // have their new states, because asksForSerial() reads the tile and not this list.
    bool asking = false;
    for (const station::PortState& state : states) {
        const auto found = tiles_.find(state.port);
        if (found != tiles_.end()) {
            found->second->show(state);
            asking = asking || state.serial_wanted;
        }
    }
    if (asking) {
        focusWaitingTile(nullptr);
    }
    showRunListCounts(false);
}

void StationWindow::onSerialEntered(PortTile* tile, const QString& serial) {
    // An empty answer means the serial was taken. On a refusal the focus is not moved on, so the
    // next scan goes into the same field.
    const std::string refusal = session_.giveSerial(tile->port(), serial.toStdString());
    if (!refusal.empty()) {
        tile->showRefusal(window_wording(refusal));
        return;
    }
    // Comes before the search for the next tile: the disabled field keeps this tile from being
    // chosen again when the search wraps round to it.
    tile->serialTaken();
    focusWaitingTile(tile);
}

// With nullptr the focus moves only if it is not already in a field that asks, so a scan under way
// is not split between two printers. With a tile the search begins behind that tile.
void StationWindow::focusWaitingTile(const PortTile* after) {
    std::vector<PortTile*> order;
    for (QWidget* widget : tilesGrid_->tiles()) {
        order.push_back(static_cast<PortTile*>(widget));
    }
    if (after == nullptr) {
        const QWidget* focused = QApplication::focusWidget();
        for (const PortTile* tile : order) {
            if (tile->asksForSerial() && tile->serialEdit() == focused) {
                return;  // the operator is at a tile asking already
            }
        }
    }
    const auto at = std::find(order.begin(), order.end(), after);
    // With three tiles and after at index 1 the search starts at 2 and visits 2, 0, 1. A nullptr
    // is not found and starts at 0; with no tiles the loop does not run, so there is no division
    // by zero.
    const size_t start = at == order.end() ? 0 : static_cast<size_t>(at - order.begin()) + 1;
    for (size_t i = 0; i < order.size(); ++i) {
        PortTile* tile = order[(start + i) % order.size()];
        if (tile->asksForSerial()) {
            tile->serialEdit()->setFocus();
            tilesArea_->ensureWidgetVisible(tile);
            return;
        }
    }
}

void StationWindow::onFinished(int result) {
    // The final states come from the session as a whole and not from the latest changes, so the
    // summary also counts ports that have not changed lately.
    const std::vector<station::PortState> states = session_.states();
    for (const station::PortState& state : states) {
        const auto found = tiles_.find(state.port);
        if (found != tiles_.end()) {
            found->second->show(state);
            found->second->showStopping(false);
        }
    }
    showRunListCounts(true);
    show_text(summary_, window_wording(station::station_summary(states, result)));
    // session_.running() is false by now, since onEnded() clears it before it emits finished();
    // updateStart(), called in here, depends on that.
    setRunning(false);
    if (closeWhenStopped_) {
        // Cleared before close(), whose closeEvent() now finds no run, wipes the keys and lets the
        // window go.
        closeWhenStopped_ = false;
        close();
    }
}

void StationWindow::setRunning(bool running) {
    for (QWidget* control :
         {static_cast<QWidget*>(jobButton_), static_cast<QWidget*>(portList_),
          static_cast<QWidget*>(allPorts_), static_cast<QWidget*>(portEdit_),
          static_cast<QWidget*>(addPort_), static_cast<QWidget*>(repeat_),
          static_cast<QWidget*>(operator_), static_cast<QWidget*>(ledgerChange_),
          static_cast<QWidget*>(runListButton_), static_cast<QWidget*>(runListClear_),
          static_cast<QWidget*>(keyGroup_), static_cast<QWidget*>(start_)}) {
        control->setEnabled(!running);
    }
    stop_->setEnabled(running);
    stopAsked_ = false;
    if (!running) {
        // The loop enabled Start and Clear without looking at their own conditions: unconfirmed
        // key parts and a missing run list must still disable them.
        updateStart();
        runListClear_->setEnabled(!runListPath_.isEmpty());
    }
    setCursor(running ? Qt::BusyCursor : Qt::ArrowCursor);
}

}  // namespace k40::gui
