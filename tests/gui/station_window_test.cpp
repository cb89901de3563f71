// The station window on simulated printers, each served by its own k40ctl worker: a job through
// three printers (one hangs up: red with its reason, the others green with distinct KSNs), the key
// typed once with its check values and wiped after Start, each printer's serial number scanned into
// its tile against a run list, Stop and closing while printers run, a bad job refused before any
// printer starts, the job, ports and run list remembered by the next window, the window opened
// from the Setting page, and every control named for screen readers.
#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ap2_files.h"
#include "download/flash_map.h"
#include "fake_dialogs.h"
#include "firmware_loader_job.h"
#include "key_ledger.h"
#include "pages/setting_page.h"
#include "printer_sim.h"
#include "settings_store.h"
#include "shell/property_sheet.h"
#include "station/port_tile.h"
#include "station/station_window.h"
#include "window_fixture.h"

using namespace k40;
using namespace k40::gui;

namespace {

const QString kBdk = QStringLiteral("0123456789ABCDEFFEDCBA9876543210");
const QString kZeros(32, QLatin1Char('0'));
constexpr int kRunMs = 120000;  // a whole run on a busy machine, generously

// The job of the tests: an injection with the key typed in the window, then @p last.
QByteArray typed_key_job(const char* last) {
    return QByteArray(
               "[[step]]\n"
               "inject = { type = \"bdk\", ksn = \"FFFF9876543210E00000\" }\n\n"
               "[[step]]\n") +
           last + "\n";
}

}  // namespace

class StationWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void runsTheJobOnEveryPrinterAndShowsEachResult();
    void stopsEveryPrinter_data();
    void stopsEveryPrinter();
    void endsAWorkerThatDoesNotStop_data();
    void endsAWorkerThatDoesNotStop();
    void refusesABadJobBeforeAnyPrinterStarts();
    void takesScannedSerialsAgainstTheRunList();
    void speaksOfItsOwnControls();
    void remembersItsJobPortsAndRunList();
    void startsOnlyWithEveryKeyPartConfirmed();
    void asksTheDownloadQuestionsOnceBeforeStart_data();
    void asksTheDownloadQuestionsOnceBeforeStart();
    void opensFromTheSettingPage();
    void everyControlIsNamedForScreenReaders();

  private:
    QString writeJob(const QByteArray& text);
    void makeWindow(const std::string& workerProgram);
    void startPrinters(int count);
    void typeKey();
    /// Scans "SN-1", "SN-2", ... into the tiles of the first @p count printers as each asks.
    void scanSerials(int count);
    QString writeFile(const QString& name, const QByteArray& text);
    QString port(int i) const {
        return QString::fromStdString(sims_[static_cast<size_t>(i)]->devicePath());
    }

    std::unique_ptr<QTemporaryDir> files_;
    std::vector<std::unique_ptr<sim::PrinterSim>> sims_;
    test::FakeDialogs dialogs_;
    std::unique_ptr<app::SettingsStore> store_;
    std::unique_ptr<StationWindow> window_;
};

// Settings, injection log and key ledger of the test's own, which the workers inherit.
void StationWindowTest::init() {
    files_ = std::make_unique<QTemporaryDir>();
    ::setenv("K40_CONFIG_DIR", qPrintable(files_->filePath(QStringLiteral("config"))), 1);
    ::setenv("K40_LOG_DIR", qPrintable(files_->filePath(QStringLiteral("Log"))), 1);
    const QString ledgerFile = files_->filePath(QStringLiteral("key-ledger.sqlite3"));
    ::setenv("K40_LEDGER", qPrintable(ledgerFile), 1);
    QVERIFY(
        ledger::open_ledger(ledgerFile.toStdString(), ledger::LedgerOpening::Create).status.ok());
    dialogs_ = test::FakeDialogs();
    store_ = std::make_unique<app::SettingsStore>();
    QVERIFY(store_->open() != app::SettingsStore::OpenResult::Unavailable);
    makeWindow(K40CTL_PROGRAM);
}

void StationWindowTest::makeWindow(const std::string& workerProgram) {
    window_.reset();
    StationSetup setup;
    setup.workerProgram = workerProgram;
    setup.devDir = files_->filePath(QStringLiteral("dev"));  // no real serial device in the list
    setup.sysfsTtyDir = files_->filePath(QStringLiteral("sys"));
    window_ = std::make_unique<StationWindow>(dialogs_, *store_, setup);
    window_->show();
}

void StationWindowTest::cleanup() {
    window_.reset();
    sims_.clear();
    files_.reset();
}

QString StationWindowTest::writeFile(const QString& name, const QByteArray& text) {
    const QString path = files_->filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text);
    }
    return path;
}

QString StationWindowTest::writeJob(const QByteArray& text) {
    return writeFile(QStringLiteral("job.toml"), text);
}

// As a barcode scanner does: the label's text typed, then Enter.
void StationWindowTest::scanSerials(int count) {
    for (int i = 0; i < count; ++i) {
        PortTile* tile = window_->tile(port(i));
        QVERIFY(tile != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(tile->asksForSerial(), kRunMs);
        QTest::keyClicks(tile->serialEdit(), QStringLiteral("SN-%1").arg(i + 1));
        QTest::keyClick(tile->serialEdit(), Qt::Key_Return);
    }
}

void StationWindowTest::startPrinters(int count) {
    for (int i = 0; i < count; ++i) {
        auto sim = std::make_unique<sim::PrinterSim>();
        std::string error;
        QVERIFY2(sim->start(error), error.c_str());
        sims_.push_back(std::move(sim));
        window_->portEdit()->setText(port(i));
        QTest::mouseClick(window_->addPortButton(), Qt::LeftButton);
    }
}

// The BDK typed twice per part and confirmed with OK, as a key custodian does.
void StationWindowTest::typeKey() {
    const QString parts[2] = {kBdk, kZeros};
    for (int p = 0; p < 2; ++p) {
        const StationWindow::Part& part = window_->part(p);
        QTest::keyClicks(part.key, parts[p]);
        QTest::keyClicks(part.verify, parts[p]);
        part.ok->setChecked(true);
        QCOMPARE(part.key->text(), QStringLiteral("****************"));
    }
}

// Three printers, the second hanging up at its first request: the other two pass with KSNs of
// their own, the second shows red with the lost line as its reason; the key typed once showed its
// check values and is wiped once the run has it.
void StationWindowTest::runsTheJobOnEveryPrinterAndShowsEachResult() {
    startPrinters(3);
    sims_[1]->hangUpAt(1);
    window_->chooseJob(writeJob(typed_key_job("print = { text = \"Station test\\n\" }")));
    QVERIFY(window_->keyGroup()->isVisibleTo(window_.get()));
    QCOMPARE(window_->part(0).group->title(), QStringLiteral("BDK(Part1)"));
    typeKey();
    QCOMPARE(window_->part(0).checkValue->text(), QStringLiteral("KCV: 08D7B4"));
    QVERIFY(window_->ipekCheckValue()->text().startsWith(
        QStringLiteral("IPEK for KSN FFFF9876543210E00000 KCV: ")));

    QTest::mouseClick(window_->startButton(), Qt::LeftButton);
    QVERIFY2(dialogs_.boxes.isEmpty(), qPrintable(dialogs_.texts().join(QLatin1Char('\n'))));
    QVERIFY(window_->running());
    QVERIFY(!window_->startButton()->isEnabled() && window_->stopButton()->isEnabled());
    for (int p = 0; p < 2; ++p) {
        QVERIFY(!window_->part(p).ok->isChecked());
        QVERIFY(window_->part(p).key->text().isEmpty());
    }
    QVERIFY(window_->keyCheckValue()->text().isEmpty());

    scanSerials(3);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->running(), kRunMs);
    std::set<QString> ksns;
    for (int i : {0, 2}) {
        const PortTile* tile = window_->tile(port(i));
        QVERIFY(tile != nullptr);
        QCOMPARE(tile->resultLine()->text(), QStringLiteral("passed"));
        QVERIFY(tile->resultLine()->styleSheet().contains(QStringLiteral("#1b7f2a")));
        QCOMPARE(tile->stepLine()->text(), QStringLiteral("2/2 print"));
        QCOMPARE(tile->serialLine()->text(), QStringLiteral("Serial SN-%1").arg(i + 1));
        QCOMPARE(tile->progressBar()->value(), tile->progressBar()->maximum());
        QVERIFY(tile->ksnLine()->text().startsWith(QStringLiteral("KSN FFFF98765432")));
        ksns.insert(tile->ksnLine()->text());
    }
    QCOMPARE(ksns.size(), size_t{2});
    const PortTile* failed = window_->tile(port(1));
    QVERIFY(failed->resultLine()->text().startsWith(QStringLiteral("failed: ")));
    QVERIFY(failed->resultLine()->text().size() > QStringLiteral("failed: ").size());
    QVERIFY(failed->resultLine()->styleSheet().contains(QStringLiteral("#b00020")));
    QCOMPARE(window_->summaryLine()->text(),
             QStringLiteral("2 of 3 printers passed. Failed: %1.").arg(port(1)));
    // The key left with the run: Start waits for it to be typed and confirmed again.
    QVERIFY(!window_->startButton()->isEnabled() && !window_->stopButton()->isEnabled());
    typeKey();
    QVERIFY(window_->startButton()->isEnabled());
}

void StationWindowTest::stopsEveryPrinter_data() {
    QTest::addColumn<bool>("byClosing");
    QTest::newRow("Stop") << false;
    QTest::newRow("closing the window, answered Yes") << true;
}

// While two printers wait for a card swipe, Stop (or closing the window, after its question) stops
// both: grey tiles with their reason, and a closed window once they have stopped.
void StationWindowTest::stopsEveryPrinter() {
    QFETCH(bool, byClosing);
    startPrinters(2);
    window_->chooseJob(writeJob(typed_key_job("card-test = { timeout = 55 }")));
    typeKey();
    QTest::mouseClick(window_->startButton(), Qt::LeftButton);
    QVERIFY2(window_->running(), qPrintable(dialogs_.texts().join(QLatin1Char('\n'))));
    scanSerials(2);
    for (int i = 0; i < 2; ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(window_->tile(port(i))->stepLine()->text(),
                                  QStringLiteral("2/2 card-test"), kRunMs);
    }
    if (byClosing) {
        dialogs_.answers = {true};
        window_->close();
        QCOMPARE(dialogs_.boxes.size(), 1);
        QVERIFY(dialogs_.boxes.front().question);
        QVERIFY(window_->isVisible());  // until the printers have stopped
    } else {
        QTest::mouseClick(window_->stopButton(), Qt::LeftButton);
    }
    // At once, before any worker has answered.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(window_->tile(port(i))->resultLine()->text(), QStringLiteral("stopping"));
    }
    QElapsedTimer stopping;
    stopping.start();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->running(), kRunMs);
    qInfo("the run ended %lld ms after Stop", static_cast<long long>(stopping.elapsed()));
    for (int i = 0; i < 2; ++i) {
        const PortTile* tile = window_->tile(port(i));
        QVERIFY2(tile->resultLine()->text().startsWith(QStringLiteral("stopped")),
                 qPrintable(tile->resultLine()->text()));
        QVERIFY(tile->resultLine()->styleSheet().contains(QStringLiteral("#6b6b6b")));
    }
    QVERIFY(window_->summaryLine()->text().contains(QStringLiteral("Stopped: ")));
    QCOMPARE(window_->isVisible(), !byClosing);
}

void StationWindowTest::endsAWorkerThatDoesNotStop_data() {
    QTest::addColumn<bool>("byClosing");
    QTest::newRow("Stop twice") << false;
    QTest::newRow("closing the window, answered Yes") << true;
}

// A worker that hangs itself (here one that never reads its input) never holds the window: a
// second Stop ends it at once, and closing ends it once the grace has passed.
void StationWindowTest::endsAWorkerThatDoesNotStop() {
    QFETCH(bool, byClosing);
    const QString hung = files_->filePath(QStringLiteral("hung-worker.sh"));
    QFile script(hung);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf 'job\\t1\\nstep\\t0\\tprint\\n'\nexec sleep 600\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    makeWindow(hung.toStdString());
    const QString port = files_->filePath(QStringLiteral("ttyHUNG"));
    QFile portFile(port);  // a port that exists; the stand-in worker never opens it
    QVERIFY(portFile.open(QIODevice::WriteOnly));
    portFile.close();
    window_->addPort(port);
    window_->chooseJob(writeJob("[[step]]\nprint = { text = \"x\" }\n"));
    QTest::mouseClick(window_->startButton(), Qt::LeftButton);
    QVERIFY2(window_->running(), qPrintable(dialogs_.texts().join(QLatin1Char('\n'))));
    QTRY_VERIFY_WITH_TIMEOUT(window_->tile(port)->asksForSerial(), kRunMs);
    QTest::keyClicks(window_->tile(port)->serialEdit(), QStringLiteral("SN-1"));
    QTest::keyClick(window_->tile(port)->serialEdit(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(window_->tile(port)->stepLine()->text(), QStringLiteral("1/1 print"),
                              kRunMs);
    if (byClosing) {
        dialogs_.answers = {true};
        window_->close();
        QTRY_VERIFY_WITH_TIMEOUT(!window_->isVisible(), kRunMs);
    } else {
        QTest::mouseClick(window_->stopButton(), Qt::LeftButton);
        QVERIFY(window_->stopButton()->isEnabled());
        QTest::mouseClick(window_->stopButton(), Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!window_->running(), kRunMs);
    const QString result = window_->tile(port)->resultLine()->text();
    QVERIFY2(result.startsWith(QStringLiteral("stopped: Ended at once")), qPrintable(result));
}

// A job that cannot be read is refused with its place and reason; no printer hears anything.
void StationWindowTest::refusesABadJobBeforeAnyPrinterStarts() {
    startPrinters(1);
    const QString job = writeJob("[[step]]\nprint = { text = \"x\" }\n\n[[step]]\nflash = 1\n");
    window_->chooseJob(job);
    QVERIFY(!window_->keyGroup()->isVisibleTo(window_.get()));
    QTest::mouseClick(window_->startButton(), Qt::LeftButton);
    QCOMPARE(dialogs_.boxes.size(), 1);
    QVERIFY2(dialogs_.boxes.front().text.startsWith(job + QStringLiteral(":")),
             qPrintable(dialogs_.boxes.front().text));
    QVERIFY(!window_->running());
    QVERIFY(window_->startButton()->isEnabled());
    QVERIFY(window_->tile(port(0)) == nullptr);
    QVERIFY(sims_[0]->received().empty());
}

// Two printers against a run list of three: a serial not on the list is refused in its tile, which
// asks again; one taken moves the keyboard (where the scanner types) on to the next tile asking.
// At the end the window reconciles the run with the list.
void StationWindowTest::takesScannedSerialsAgainstTheRunList() {
    startPrinters(2);
    window_->chooseJob(writeJob("[[step]]\nprint = { text = \"x\" }\n"));
    const QString list = writeFile(QStringLiteral("run-42.txt"), "SN-1\nSN-2\nSN-3\n");
    QVERIFY(window_->chooseRunList(list));
    QCOMPARE(window_->runListLine()->text(), QStringLiteral("%1: 3 serial numbers").arg(list));
    QTest::mouseClick(window_->startButton(), Qt::LeftButton);
    QVERIFY2(window_->running(), qPrintable(dialogs_.texts().join(QLatin1Char('\n'))));
    PortTile* first = window_->tile(port(0));
    PortTile* second = window_->tile(port(1));
    QTRY_VERIFY_WITH_TIMEOUT(first->asksForSerial() && second->asksForSerial(), kRunMs);
    // The window's focus, whether or not the test's window system made it the active one.
    QCOMPARE(window_->focusWidget(), first->serialEdit());

    QTest::keyClicks(first->serialEdit(), QStringLiteral("SN-999"));
    QTest::keyClick(first->serialEdit(), Qt::Key_Return);
    QCOMPARE(first->resultLine()->text(),
             QStringLiteral("refused: SN-999 is not on the run list %1").arg(list));
    QVERIFY(first->asksForSerial());
    QVERIFY(second->stepLine()->text() == QStringLiteral("-"));     // nothing sent for SN-999
    QTest::keyClicks(first->serialEdit(), QStringLiteral("SN-1"));  // replaces the refused one
    QTest::keyClick(first->serialEdit(), Qt::Key_Return);
    QCOMPARE(window_->focusWidget(), second->serialEdit());
    QTest::keyClicks(second->serialEdit(), QStringLiteral("SN-2"));
    QTest::keyClick(second->serialEdit(), Qt::Key_Return);

    QTRY_VERIFY_WITH_TIMEOUT(!window_->running(), kRunMs);
    for (const auto& [tile, serial] : {std::pair{first, "SN-1"}, std::pair{second, "SN-2"}}) {
        QCOMPARE(tile->resultLine()->text(), QStringLiteral("passed"));
        QCOMPARE(tile->serialLine()->text(), QStringLiteral("Serial ") + QLatin1String(serial));
        QVERIFY(!tile->serialEdit()->isVisibleTo(tile));
    }
    QCOMPARE(window_->runListCounts()->text(),
             QStringLiteral("2 of 3 done. Refused: SN-999. Never seen: SN-3."));
}

// The station's refusals reach the window in its own words, not in k40ctl's options.
void StationWindowTest::speaksOfItsOwnControls() {
    window_->chooseJob(
        writeJob("[[step]]\ninject = { type = \"ipek\", ksn = \"FFFF9876543210E00000\" }\n"));
    typeKey();
    QTest::mouseClick(window_->startButton(), Qt::LeftButton);  // no port checked
    window_->addPort(writeFile(QStringLiteral("ttyA"), ""));
    window_->addPort(writeFile(QStringLiteral("ttyB"), ""));
    QTest::mouseClick(window_->startButton(), Qt::LeftButton);  // an IPEK on two ports
    QCOMPARE(dialogs_.boxes.size(), 2);
    QCOMPARE(dialogs_.boxes[0].text,
             QStringLiteral("No port is checked: check one in Ports, add one with Other port, or "
                            "check All ports."));
    QVERIFY2(dialogs_.boxes[1].text.contains(
                 QStringLiteral("Check one port only, with Repeat (hot-plug) unchecked")),
             qPrintable(dialogs_.boxes[1].text));
    for (const auto& box : dialogs_.boxes) {
        QVERIFY2(!box.text.contains(QStringLiteral("--")), qPrintable(box.text));
    }
}

// The next launch finds the job, the ports checked and the run list of the last one.
void StationWindowTest::remembersItsJobPortsAndRunList() {
    const QString job = writeJob("[[step]]\nprint = { text = \"x\" }\n");
    const QString list = writeFile(QStringLiteral("run.txt"), "SN-1\n");
    const QString kept = writeFile(QStringLiteral("ttyKEPT"), "");
    const QString unchecked = writeFile(QStringLiteral("ttyOFF"), "");
    window_->chooseJob(job);
    QVERIFY(window_->chooseRunList(list));
    window_->addPort(kept);
    window_->addPort(unchecked);
    window_->portList()->item(window_->portList()->count() - 1)->setCheckState(Qt::Unchecked);
    window_.reset();

    store_ = std::make_unique<app::SettingsStore>();  // as a new launch reads it
    QVERIFY(store_->open() == app::SettingsStore::OpenResult::Opened);
    makeWindow(K40CTL_PROGRAM);
    QCOMPARE(window_->jobLine()->text(), job);
    QCOMPARE(window_->runListLine()->text(), QStringLiteral("%1: 1 serial number").arg(list));
    QStringList checked;
    for (int i = 0; i < window_->portList()->count(); ++i) {
        const QListWidgetItem* item = window_->portList()->item(i);
        if (item->checkState() == Qt::Checked) {
            checked << item->text();
        }
    }
    QCOMPARE(checked, QStringList{kept});
}

// Start waits for both parts typed twice alike and confirmed with OK: a Verify that differs is
// refused ("Key not meet") and never loaded; the check values show before any printer starts.
void StationWindowTest::startsOnlyWithEveryKeyPartConfirmed() {
    startPrinters(1);
    window_->chooseJob(writeJob(typed_key_job("print = { text = \"x\" }")));
    QVERIFY(!window_->startButton()->isEnabled());
    const StationWindow::Part& first = window_->part(0);
    const StationWindow::Part& second = window_->part(1);
    QTest::keyClicks(first.key, kBdk);
    QTest::keyClicks(first.verify, kZeros);
    first.ok->setChecked(true);
    QCOMPARE(dialogs_.texts(), QStringList{QStringLiteral("Key not meet")});
    QVERIFY(!first.ok->isChecked());
    QTest::keyClicks(second.key, kZeros);
    QTest::keyClicks(second.verify, kZeros);
    second.ok->setChecked(true);
    QVERIFY(second.ok->isChecked());
    QVERIFY2(!window_->startButton()->isEnabled(), "Part1's Verify differs from its Key");
    QVERIFY(window_->keyCheckValue()->text().isEmpty());

    first.verify->clear();
    QTest::keyClicks(first.verify, kBdk);
    first.ok->setChecked(true);
    QVERIFY(window_->startButton()->isEnabled());
    QCOMPARE(first.checkValue->text(), QStringLiteral("KCV: 08D7B4"));
    QVERIFY(window_->keyCheckValue()->text().startsWith(QStringLiteral("BDK KCV: ")));
    QVERIFY(window_->ipekCheckValue()->text().startsWith(QStringLiteral("IPEK for KSN ")));
    first.ok->setChecked(false);
    QVERIFY(!window_->startButton()->isEnabled());
    QVERIFY(sims_[0]->received().empty());
}

void StationWindowTest::asksTheDownloadQuestionsOnceBeforeStart_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("Yes: the printer takes the file") << true;
    QTest::newRow("No: nothing starts") << false;
}

// A file for the bootloader's section: the window asks the question once, as k40ctl's -y
// answers it, and its workers go on with the answer.
void StationWindowTest::asksTheDownloadQuestionsOnceBeforeStart() {
    QFETCH(bool, answer);
    startPrinters(1);
    const std::vector<uint8_t> ap2 =
        download::test::ap2_file(download::kLastSectionAddress, std::vector<uint8_t>(64, 0x5A));
    QFile file(files_->filePath(QStringLiteral("top.ap2")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(ap2.data()), static_cast<qint64>(ap2.size()));
    file.close();
    window_->chooseJob(writeJob("[[step]]\ndownload = [\"top.ap2\", \"top.ap2\"]\n"));
    dialogs_.answers = {answer};
    QTest::mouseClick(window_->startButton(), Qt::LeftButton);
    QCOMPARE(dialogs_.boxes.size(), 1);
    QVERIFY(dialogs_.boxes.front().question);
    QCOMPARE(dialogs_.boxes.front().text, QString::fromUtf8(download::kBootloaderQuestion));
    if (!answer) {
        QVERIFY(!window_->running());
        QVERIFY(window_->tile(port(0)) == nullptr);
        QVERIFY(sims_[0]->received().empty());
        return;
    }
    QVERIFY(window_->running());
    scanSerials(1);
    QTRY_VERIFY_WITH_TIMEOUT(!window_->running(), kRunMs);
    QCOMPARE(window_->tile(port(0))->resultLine()->text(), QStringLiteral("passed"));
    QCOMPARE(dialogs_.boxes.size(), 1);
}

// The main window's Setting page opens the station window; its eight pages stay.
void StationWindowTest::opensFromTheSettingPage() {
    window_.reset();
    test::WindowFixture fixture;
    fixture.start();
    QCOMPARE(fixture.window().sheet().pageCount(), 8);
    QTest::mouseClick(fixture.window().settingPage().stationButton(), Qt::LeftButton);
    StationWindow* station = fixture.window().station();
    QVERIFY(station != nullptr && station->isVisible());
    QCOMPARE(station->windowTitle(), QStringLiteral("K40 Device Manager - Station"));
}

// Screen readers and UI automation find every control by the words a person sees.
void StationWindowTest::everyControlIsNamedForScreenReaders() {
    startPrinters(1);
    window_->chooseJob(writeJob(typed_key_job("print = { text = \"x\" }")));
    QVERIFY(!window_->startButton()->isEnabled());  // no key confirmed yet
    window_->addPort(QStringLiteral("/dev/ttyUSB9"));
    QList<QWidget*> controls;
    for (QWidget* widget : window_->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
            qobject_cast<QListWidget*>(widget) || qobject_cast<QProgressBar*>(widget)) {
            controls << widget;
        }
    }
    QVERIFY(controls.size() >= 14);
    for (QWidget* control : controls) {
        const QString name =
            QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
        QVERIFY2(!name.trimmed().isEmpty(),
                 qPrintable(QString::fromUtf8(control->metaObject()->className())));
    }
    const auto name = [](QWidget* widget) {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
    };
    QCOMPARE(name(window_->jobButton()), QStringLiteral("Job file..."));
    QCOMPARE(name(window_->repeatBox()), QStringLiteral("Repeat (hot-plug)"));
    QCOMPARE(name(window_->portEdit()), QStringLiteral("Other port:"));
    QCOMPARE(name(window_->part(1).verify), QStringLiteral("BDK(Part2) Verify"));
}

QTEST_MAIN(StationWindowTest)
#include "station_window_test.moc"
