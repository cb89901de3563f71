// The DUKPT page against the simulated printer: the OK box of a key part, the refusals and their
// focus, an injection of the ANSI X9.24-1 test BDK with its check values, wire bytes and log
// record, Enable and a test read shown in the MSR Message dialog, the log that cannot be written
// refusing before anything is sent (and saying why), a log folder chosen on the page, and the key
// ledger and station chosen on the page.
#include <sys/prctl.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "capture_streams.h"
#include "dialogs/ledger_choice_dialog.h"
#include "dialogs/ledger_history_dialog.h"
#include "dialogs/msr_message_dialog.h"
#include "dukpt_entries.h"
#include "key_injection.h"
#include "key_ledger.h"
#include "os_user.h"
#include "pages/dukpt_page.h"
#include "pages/setting_page.h"
#include "printer_sim.h"
#include "serial/com_port.h"
#include "settings_store.h"
#include "shell/exchange.h"
#include "shell/property_sheet.h"
#include "window_fixture.h"

using namespace k40;
using namespace k40::gui;
using k40::test::WindowFixture;
using k40::test::wire_hex;

namespace {

const QString kBdk = QStringLiteral("0123456789ABCDEFFEDCBA9876543210");
const QString kZeros(32, QLatin1Char('0'));
const QString kKsn = QStringLiteral("FFFF9876543210E00000");
const QString kMask = QStringLiteral("****************");
const QString kTestIpek = QStringLiteral("6AC292FAA1315B4D858AB3A3D7D5933A");  // of kBdk and kKsn
constexpr const char* kTrack1 = "%B4111111111111111^DOE/JOHN^2512101?";
constexpr const char* kTrack2 = ";4111111111111111=2512101?";

QString hex(const uint8_t* bytes, size_t size) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size))
            .toHex()
            .toUpper());
}

}  // namespace

class DukptPageTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup() { fixture_.reset(); }

    void okBox_data();
    void okBox();
    void uncheckingEmptiesOnlyMaskedFields();
    void refusalsFocusTheFieldAndSendNothing_data();
    void refusalsFocusTheFieldAndSendNothing();
    void injectEnableAndTestWithTheTestBdk();
    void uncheckedPartsUseTheirKeyField();
    void logThatCannotBeWrittenSendsNothing();
    void logFolderChosenWithChangeIsUsedAndStored();
    void testReadThatFailsSaysSo();
    void inputTypeRelabelsTheParts();
    void buttonsFollowThePort();
    void okBoxTheSameByClickKeyOrAutomation_data();
    void okBoxTheSameByClickKeyOrAutomation();
    void screenReadersReadNamesAndValues();
    void lostLineEndsInjectionAndTestReadWithTheReason();
    void lostLineEndsTheEncryptionSwitchWithItsReason();
    void spentKsnIsRefusedAndNextKsnSkipsSpentOnes();
    void ledgerAndStationChosenWithChangeHoldForTheNextInjection();
    void ledgerPasswordIsNeverShown();
    void ledgerChoiceThatCannotBeStoredKeepsTheOldOne();
    void aLedgerThatIsNotThereIsMadeOnlyWhenAsked();

  private:
    DukptPage& page() { return fixture_->window().keyPage(); }
    void enterPart(int p, const QString& key, const QString& verify, bool ok = true);
    QString logText() const;
    QString keyFrames();
    bool printerHoldsKey();
    void changeLedger(const std::function<void(LedgerChoiceDlg&)>& act);
    std::string stored(const char* name);

    std::unique_ptr<WindowFixture> fixture_;
    QString logFolder_;
};

void DukptPageTest::init() {
    fixture_ = std::make_unique<WindowFixture>();
    logFolder_ = fixture_->workInTempFolder();
    fixture_->start();
    QVERIFY(fixture_->showPage(page()));
    // Once the page is shown a key may be typed: the process can no longer be dumped.
    QCOMPARE(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    fixture_->sim().clearLogs();
}

void DukptPageTest::enterPart(int p, const QString& key, const QString& verify, bool ok) {
    page().part(p).key->setText(key);
    page().part(p).verify->setText(verify);
    if (ok) {
        page().part(p).ok->click();
    }
}

QString DukptPageTest::logText() const {
    QFile log(logFolder_ + QDate::currentDate().toString(QStringLiteral("/yyyyMMdd.txt")));
    return log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()) : QString();
}

// The payloads of the key injection frames (0x9B) the printer received, as hex, one a line.
QString DukptPageTest::keyFrames() {
    QStringList frames;
    for (const sim::Request& request : fixture_->sim().requests()) {
        if (request.isFrame && request.command == 0x9B) {
            frames << hex(request.payload.data(), request.payload.size());
        }
    }
    return frames.join(QLatin1Char('\n'));
}

bool DukptPageTest::printerHoldsKey() {
    bool held = false;
    fixture_->sim().withState([&](sim::PrinterState& state) { held = state.keys.injected; });
    return held;
}

void DukptPageTest::okBox_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("verify");
    QTest::addColumn<QString>("message");
    QTest::newRow("typed twice alike") << kBdk << kBdk << QString();
    QTest::newRow("differ in case") << kBdk << kBdk.toLower() << QStringLiteral("Key not meet");
    QTest::newRow("31 digits") << kBdk.left(31) << kBdk.left(31)
                               << QStringLiteral(
                                      "You should input 32 byte in the field , the "
                                      "legal ranges are 'A-F','0-9'and 'a-f'!");
}

void DukptPageTest::okBox() {
    QFETCH(QString, key);
    QFETCH(QString, verify);
    QFETCH(QString, message);
    enterPart(0, key, verify);
    const DukptPage::Part& part = page().part(0);
    QCOMPARE(fixture_->dialogs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(part.ok->isChecked(), message.isEmpty());
    QCOMPARE(part.key->text(), message.isEmpty() ? kMask : key);
    QCOMPARE(part.verify->text(), message.isEmpty() ? kMask : verify);
    QCOMPARE(part.checkValue->text(),
             message.isEmpty() ? QStringLiteral("KCV: 08D7B4") : QString());
    // The mask shows as it is; typed digits never do.
    QCOMPARE(part.key->echoMode(), message.isEmpty() ? QLineEdit::Normal : QLineEdit::Password);
}

void DukptPageTest::uncheckingEmptiesOnlyMaskedFields() {
    const DukptPage::Part& part = page().part(1);
    enterPart(1, kZeros, kZeros);
    part.ok->click();
    QCOMPARE(part.key->text(), QString());
    QCOMPARE(part.verify->text(), QString());
    QCOMPARE(part.checkValue->text(), QString());
    enterPart(1, kZeros, kZeros);
    part.key->setText(QStringLiteral("typed again"));
    part.ok->click();
    QCOMPARE(part.key->text(), QStringLiteral("typed again"));
    QCOMPARE(part.verify->text(), kMask);
    QVERIFY(fixture_->dialogs.boxes.isEmpty());
}

void DukptPageTest::refusalsFocusTheFieldAndSendNothing_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("ksn");
    QTest::addColumn<bool>("part1");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("field");
    const QString ksnMessage =
        QStringLiteral("The format of string in the field KSN is not right!");
    QTest::newRow("no serial") << "" << kKsn << true << "Device serial number is empty!\n"
                               << "serial";
    QTest::newRow("line break in serial")
        << "SN\n1" << kKsn << true << QString::fromUtf8(keys::kSerialCharactersMessage) << "serial";
    QTest::newRow("counter bit set") << "S1"
                                     << "FFFF9876543210E00001" << true << ksnMessage << "ksn";
    QTest::newRow("not FFFF") << "S1"
                              << "FFFE9876543210E00000" << true << ksnMessage << "ksn";
    QTest::newRow("odd 15th digit") << "S1"
                                    << "FFFF9876543210F00000" << true << ksnMessage << "ksn";
    QTest::newRow("19 digits") << "S1"
                               << "FFFF9876543210E0000" << true << ksnMessage << "ksn";
    QTest::newRow("no Part1") << "S1" << kKsn << false
                              << "You should input 32 byte in the field Part1, the legal ranges "
                                 "are 'A-F','0-9'and 'a-f'!"
                              << "part1";
}

void DukptPageTest::refusalsFocusTheFieldAndSendNothing() {
    QFETCH(QString, serial);
    QFETCH(QString, ksn);
    QFETCH(bool, part1);
    QFETCH(QString, message);
    QFETCH(QString, field);
    page().serialEdit()->setText(serial);
    page().ksnEdit()->setText(ksn);
    enterPart(0, part1 ? kBdk : QString(), part1 ? kBdk : QString(), part1);
    enterPart(1, kZeros, kZeros);
    QTest::mouseClick(page().injectButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.texts(), QStringList{message});
    QWidget* const expected = field == QLatin1String("serial") ? page().serialEdit()
                              : field == QLatin1String("ksn")  ? page().ksnEdit()
                                                               : page().part(0).key;
    QCOMPARE(fixture_->window().sheet().focusWidget(), expected);
    QCOMPARE(wire_hex(fixture_->sim()), QString());
    QCOMPARE(page().ksnEdit()->text(), ksn);
}

// The ANSI X9.24-1 test BDK into the printer, its check values on the page, then Enable and a
// swipe decrypted into the MSR Message dialog.
void DukptPageTest::injectEnableAndTestWithTheTestBdk() {
    page().typeBox()->setCurrentIndex(1);
    page().serialEdit()->setText(QStringLiteral("K40-0001"));
    page().ksnEdit()->setText(kKsn);
    enterPart(0, kBdk, kBdk);
    enterPart(1, kZeros, kZeros);
    QCOMPARE(page().part(1).checkValue->text(), QStringLiteral("KCV: 8CA64D"));
    QCOMPARE(page().keyCheckValue()->text(), QStringLiteral("BDK KCV: 08D7B4"));
    QCOMPARE(page().ipekCheckValue()->text(),
             QStringLiteral("IPEK for KSN FFFF9876543210E00000 KCV: AF8C07"));
    QVERIFY(page().logFolderLine()->text().endsWith(logFolder_));

    QTest::mouseClick(page().injectButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.texts(),
             QStringList{QStringLiteral("Succeeded in injecting the key!")});
    QCOMPARE(keyFrames(), QStringLiteral("010400") + kKsn + kTestIpek);
    QCOMPARE(logText(), QStringLiteral("Device Serial Number            KSN\n"
                                       "K40-0001        FFFF9876543210E00000\n"));
    QCOMPARE(page().ksnEdit()->text(), QStringLiteral("FFFF9876543211000000"));
    QCOMPARE(page().serialEdit()->text(), QString());
    QCOMPARE(fixture_->window().sheet().focusWidget(), page().serialEdit());
    QCOMPARE(page().part(0).key->text(), kMask);
    QVERIFY(!page().ipekCheckValue()->text().contains(QStringLiteral("AF8C07")));

    QTest::mouseClick(page().enableButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.texts().last(), QStringLiteral("Succeeded in enabling the key!"));

    fixture_->sim().queueSwipe(sim::Swipe{{std::string(kTrack1), std::string(kTrack2), {}}, false});
    QString waitText;
    QStringList shownTracks;
    QString caption;
    bool readOnly = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        if (exchange_running() && waitText.isEmpty()) {
            waitText = page().statusLine()->text();
        }
        if (auto* dialog = qobject_cast<MsrMessageDialog*>(QApplication::activeModalWidget())) {
            caption = dialog->windowTitle();
            readOnly = dialog->trackBox(0)->isReadOnly() && dialog->trackBox(2)->isReadOnly();
            for (int t = 0; t < 3; ++t) {
                shownTracks << dialog->trackBox(t)->toPlainText();
            }
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        }
    });
    watch.start(10);
    std::string written;  // everything the window writes besides: no card data in it
    {
        const test::CaptureStreams capture;
        QTest::mouseClick(page().testButton(), Qt::LeftButton);
        written = capture.all();
    }
    watch.stop();
    QVERIFY2(written.find("A track 36 bytes:\r\n") != std::string::npos, written.c_str());
    for (const char* data : {"4111111111111111", "34 31 31 31 31 31", "DOE/JOHN"}) {
        QVERIFY2(written.find(data) == std::string::npos, written.c_str());
    }
    QVERIFY2(waitText == QStringLiteral("Please swipe card... 55 s left") ||
                 waitText == QStringLiteral("Please swipe card... 54 s left"),
             qPrintable(waitText));
    QCOMPARE(caption, QStringLiteral("MSR Message"));
    QVERIFY(readOnly);
    QCOMPARE(shownTracks, (QStringList{kTrack1, kTrack2, QString()}));
    QCOMPARE(page().statusLine()->text(), QString());

    QTest::mouseClick(page().disableButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.texts().last(), QStringLiteral("Succeeded in disabling the key!"));
    QCOMPARE(fixture_->dialogs.boxes.size(), 3);
}

// With OK unchecked a part is its Key field, whatever Verify holds.
void DukptPageTest::uncheckedPartsUseTheirKeyField() {
    page().serialEdit()->setText(QStringLiteral("SN 2"));
    page().ksnEdit()->setText(kKsn.toLower());
    enterPart(0, kBdk, QStringLiteral("anything"), false);
    enterPart(1, kBdk, QString(), false);
    QTest::mouseClick(page().injectButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.texts(),
             QStringList{QStringLiteral("Succeeded in injecting the key!")});
    // IPEK type, Part1 = Part2: the all-zero key; the KSN as typed in the log, advanced in upper
    // case on the page.
    QCOMPARE(keyFrames(), QStringLiteral("010400") + kKsn + kZeros);
    QVERIFY(logText().endsWith(QStringLiteral("SN 2        ffff9876543210e00000\n")));
    QCOMPARE(page().ksnEdit()->text(), QStringLiteral("FFFF9876543211000000"));
}

// Finding the log unwritable only after the key has gone would leave a key with no record; the
// page looks first.
void DukptPageTest::logThatCannotBeWrittenSendsNothing() {
    QFile blocker(logFolder_);
    QVERIFY(blocker.open(QIODevice::WriteOnly));  // a file where the log folder should be
    blocker.close();
    qputenv("K40_LOG_DIR", logFolder_.toLocal8Bit());  // named for the run all the same
    QVERIFY(fixture_->showPage(fixture_->window().settingPage()));
    QVERIFY(fixture_->showPage(page()));
    page().serialEdit()->setText(QStringLiteral("SN 3"));
    page().ksnEdit()->setText(kKsn);
    enterPart(0, kBdk, kBdk);
    enterPart(1, kZeros, kZeros);
    QTest::mouseClick(page().injectButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.texts(),
             QStringList{QStringLiteral("Failed in adding a record to log file!, please check "
                                        "whether the disk space is full!\n") +
                         logFolder_ +
                         QStringLiteral(": cannot create the folder: a file of that name is in "
                                        "the way\nNothing was sent to the printer.\nChoose "
                                        "another log folder with Change... on this page.")});
    QCOMPARE(wire_hex(fixture_->sim()), QString());
    QVERIFY(!printerHoldsKey());
    QCOMPARE(page().ksnEdit()->text(), kKsn);
    QCOMPARE(page().serialEdit()->text(), QStringLiteral("SN 3"));
}

// A folder chosen with Change... holds at once, is stored for the next runs, and the day's log
// goes there; the folder used so far is where the dialog opens.
void DukptPageTest::logFolderChosenWithChangeIsUsedAndStored() {
    const QString chosen = fixture_->tempPath(QStringLiteral("chosen logs"));
    QVERIFY(QDir().mkpath(chosen));
    fixture_->dialogs.foldersToChoose.push_back(chosen);
    QTest::mouseClick(page().logFolderButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.folderStarts, QStringList{logFolder_});
    QCOMPARE(page().logFolderLine()->text(), QStringLiteral("Injection log: ") + chosen);
    QVERIFY(fixture_->dialogs.boxes.isEmpty());
    app::SettingsStore stored;
    QCOMPARE(stored.open(), app::SettingsStore::OpenResult::Opened);
    std::string value;
    QVERIFY(stored.readString("LOGDIR", value));
    QCOMPARE(QString::fromStdString(value), chosen);

    page().serialEdit()->setText(QStringLiteral("SN 4"));
    page().ksnEdit()->setText(kKsn);
    enterPart(0, kBdk, kBdk);
    enterPart(1, kZeros, kZeros);
    QTest::mouseClick(page().injectButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.texts(),
             QStringList{QStringLiteral("Succeeded in injecting the key!")});
    QFile log(chosen + QDate::currentDate().toString(QStringLiteral("/yyyyMMdd.txt")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().endsWith("SN 4        FFFF9876543210E00000\n"));
    QVERIFY(!QFileInfo::exists(logFolder_));

    // Cancelling the dialog changes nothing.
    QTest::mouseClick(page().logFolderButton(), Qt::LeftButton);
    QCOMPARE(page().logFolderLine()->text(), QStringLiteral("Injection log: ") + chosen);
}

void DukptPageTest::testReadThatFailsSaysSo() {
    enterPart(0, kBdk, kBdk);
    enterPart(1, kZeros, kZeros);
    fixture_->sim().queueSwipe(sim::Swipe{{std::string(kTrack1), {}, {}}, false});
    QTest::mouseClick(page().testButton(), Qt::LeftButton);  // encryption is off: NAK
    QCOMPARE(fixture_->dialogs.texts(), QStringList{QStringLiteral("Failed in reading data!")});
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void DukptPageTest::inputTypeRelabelsTheParts() {
    page().part(0).key->setText(QStringLiteral("kept"));
    page().typeBox()->setCurrentIndex(1);
    QCOMPARE(page().part(0).group->title(), QStringLiteral("BDK(Part1)"));
    QCOMPARE(page().part(1).group->title(), QStringLiteral("BDK(Part2)"));
    QCOMPARE(page().part(0).key->text(), QStringLiteral("kept"));
    page().typeBox()->setCurrentIndex(0);
    QCOMPARE(page().part(0).group->title(), QStringLiteral("IPEK(Part1)"));
}

void DukptPageTest::buttonsFollowThePort() {
    QList<QPushButton*> buttons = {page().disableButton(), page().enableButton(),
                                   page().injectButton(), page().testButton()};
    for (QPushButton* button : buttons) {
        QVERIFY(button->isEnabled());
    }
    QVERIFY(!page().nextKsnButton()->isEnabled());
    SettingPage& setting = fixture_->window().settingPage();
    QVERIFY(fixture_->showPage(setting));
    QTest::mouseClick(setting.closeButton(), Qt::LeftButton);
    QVERIFY(fixture_->showPage(page()));
    for (QPushButton* button : buttons) {
        QVERIFY(!button->isEnabled());
    }
    QVERIFY(!page().nextKsnButton()->isEnabled());
}

void DukptPageTest::okBoxTheSameByClickKeyOrAutomation_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("click") << QStringLiteral("click");
    QTest::newRow("space bar") << QStringLiteral("key");
    QTest::newRow("UI automation") << QStringLiteral("automation");
}

// Whichever way the OK box is ticked, the fields are masked and the check value shows, and
// unticking it by the same way clears them again.
void DukptPageTest::okBoxTheSameByClickKeyOrAutomation() {
    QFETCH(QString, how);
    QCheckBox* ok = page().part(0).ok;
    const auto toggle = [&] {
        if (how == QLatin1String("click")) {
            QTest::mouseClick(ok, Qt::LeftButton);
        } else if (how == QLatin1String("key")) {
            ok->setFocus();
            QTest::keyClick(ok, Qt::Key_Space);
        } else {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(ok);
            QVERIFY(accessible->actionInterface() != nullptr);
            accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        }
    };
    enterPart(0, kBdk, kBdk, false);
    toggle();
    QTRY_VERIFY(ok->isChecked());
    QCOMPARE(page().part(0).key->text(), kMask);
    QCOMPARE(page().part(0).verify->text(), kMask);
    QCOMPARE(page().part(0).checkValue->text(), QStringLiteral("KCV: 08D7B4"));
    QVERIFY(fixture_->dialogs.boxes.isEmpty());
    toggle();
    QTRY_VERIFY(!ok->isChecked());
    QCOMPARE(page().part(0).key->text(), QString());
    QCOMPARE(page().part(0).checkValue->text(), QString());

    // A refused tick goes back, by any way, with one message.
    enterPart(0, kBdk, kZeros, false);
    toggle();
    QTRY_COMPARE(fixture_->dialogs.texts(), QStringList{QStringLiteral("Key not meet")});
    QVERIFY(!ok->isChecked());
    QCOMPARE(page().part(0).key->text(), kBdk);
}

// Screen readers read each part by its caption and every value label by what it shows.
void DukptPageTest::screenReadersReadNamesAndValues() {
    const auto name = [](QObject* object) {
        return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
    };
    // Before any key is confirmed the empty value labels say so, never a caption around them.
    const QList<QLabel*> values = {page().part(0).checkValue, page().part(1).checkValue,
                                   page().keyCheckValue(), page().ipekCheckValue()};
    for (QLabel* value : values) {
        QCOMPARE(name(value), QStringLiteral("no check value yet"));
    }
    page().typeBox()->setCurrentIndex(1);
    QCOMPARE(name(page().part(1).checkValue), QStringLiteral("no check value yet"));
    page().ksnEdit()->setText(kKsn);
    enterPart(0, kBdk, kBdk);
    enterPart(1, kZeros, kZeros);
    QCOMPARE(name(page().part(0).group), QStringLiteral("BDK(Part1)"));
    QCOMPARE(name(page().part(0).key), QStringLiteral("BDK(Part1) Key"));
    QCOMPARE(name(page().part(1).verify), QStringLiteral("BDK(Part2) Verify"));
    QCOMPARE(name(page().part(1).ok), QStringLiteral("BDK(Part2) OK"));
    QCOMPARE(name(page().part(0).checkValue), QStringLiteral("KCV: 08D7B4"));
    QCOMPARE(QAccessible::queryAccessibleInterface(page().part(0).checkValue)
                 ->text(QAccessible::Description),
             QStringLiteral("BDK(Part1) check value"));
    QCOMPARE(name(page().keyCheckValue()), QStringLiteral("BDK KCV: 08D7B4"));
    QCOMPARE(name(page().ipekCheckValue()),
             QStringLiteral("IPEK for KSN FFFF9876543210E00000 KCV: AF8C07"));
    QVERIFY(!page().logFolderLine()->text().isEmpty());
    QCOMPARE(name(page().logFolderLine()), page().logFolderLine()->text());
    page().typeBox()->setCurrentIndex(0);
    QCOMPARE(name(page().part(1).key), QStringLiteral("IPEK(Part2) Key"));
}

// The printer's side hangs up when the injection arrives: the failure says why, the record stays
// in the log (the key went out; the printer may hold it), and the port is closed; a test read
// afterwards has no port to use.
void DukptPageTest::lostLineEndsInjectionAndTestReadWithTheReason() {
    page().typeBox()->setCurrentIndex(1);
    page().serialEdit()->setText(QStringLiteral("K40-0002"));
    page().ksnEdit()->setText(kKsn);
    enterPart(0, kBdk, kBdk);
    enterPart(1, kZeros, kZeros);
    fixture_->sim().hangUpAt(1);
    QTest::mouseClick(page().injectButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.boxes.size(), 1);
    const QString text = fixture_->dialogs.boxes[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("Failed in injecting the key!\n") +
                             QString::fromUtf8(keys::kRecordKept) +
                             QStringLiteral("\nThe printer's line was lost: ")),
             qPrintable(text));
    QVERIFY(!printerHoldsKey());
    QVERIFY(logText().endsWith(QStringLiteral("K40-0002        ") + kKsn + QLatin1Char('\n')));
    QCOMPARE(serial::sharedPort.load(), serial::INVALID_PORT);
    QVERIFY(!page().injectButton()->isEnabled());
    QVERIFY(!page().testButton()->isEnabled());
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    QTRY_VERIFY(turned);
}

// The printer's side hangs up when the switch arrives: the failure, then the reason, and the
// switches wait for a port again.
void DukptPageTest::lostLineEndsTheEncryptionSwitchWithItsReason() {
    fixture_->sim().hangUpAt(1);
    QTest::mouseClick(page().enableButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.boxes.size(), 1);
    const QString text = fixture_->dialogs.boxes[0].text;
    QVERIFY2(text.startsWith(
                 QStringLiteral("Failed in enabling the key!\nThe printer's line was lost: ")),
             qPrintable(text));
    QCOMPARE(serial::sharedPort.load(), serial::INVALID_PORT);
    QVERIFY(!page().enableButton()->isEnabled());
    QVERIFY(!page().disableButton()->isEnabled());
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    QTRY_VERIFY(turned);
}

// The key ledger of the test (K40_LEDGER): a KSN already spent for the key is refused before
// anything reaches the line, and after an injection the KSN field shows the next unspent one.
void DukptPageTest::spentKsnIsRefusedAndNextKsnSkipsSpentOnes() {
    QVERIFY2(page().ledgerLine()->text().endsWith(
                 QStringLiteral("key-ledger.sqlite3 (from K40_LEDGER)")),
             qPrintable(page().ledgerLine()->text()));
    page().typeBox()->setCurrentIndex(1);
    enterPart(0, kBdk, kBdk);
    enterPart(1, kZeros, kZeros);
    const auto inject = [this](const QString& serial, const QString& ksn) {
        page().serialEdit()->setText(serial);
        page().ksnEdit()->setText(ksn);
        QTest::mouseClick(page().injectButton(), Qt::LeftButton);
        return fixture_->dialogs.texts().last();
    };
    QCOMPARE(inject(QStringLiteral("SN-1"), QStringLiteral("FFFF9876543211000000")),
             QStringLiteral("Succeeded in injecting the key!"));
    QCOMPARE(page().ksnEdit()->text(), QStringLiteral("FFFF9876543211200000"));
    QCOMPARE(inject(QStringLiteral("SN-2"), kKsn),
             QStringLiteral("Succeeded in injecting the key!"));
    QCOMPARE(page().ksnEdit()->text(), QStringLiteral("FFFF9876543211200000"));  // 11000000 spent

    fixture_->sim().clearLogs();
    const QString refused = inject(QStringLiteral("SN-3"), kKsn.toLower());
    QVERIFY2(refused.startsWith(QStringLiteral("The key ledger refused the injection.\nThe KSN "
                                               "FFFF9876543210E00000 is already spent")),
             qPrintable(refused));
    QVERIFY(refused.contains(QStringLiteral("\"SN-2\"")));
    QVERIFY(refused.endsWith(QStringLiteral("\nNothing was sent to the printer.")));
    QCOMPARE(keyFrames(), QString());
    QCOMPARE(page().ksnEdit()->text(), kKsn.toLower());
    QCOMPARE(page().serialEdit()->text(), QStringLiteral("SN-3"));
    QCOMPARE(logText(), QStringLiteral("Device Serial Number            KSN\n"
                                       "SN-1        FFFF9876543211000000\n"
                                       "SN-2        FFFF9876543210E00000\n"));

    // History...: the records in a read-only table, filtered by the ledger's own list.
    int rows = -1;
    int filteredRows = -1;
    QString serialShown;
    bool readOnly = false;
    QString tableName;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<LedgerHistoryDlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr || rows >= 0) {
            return;
        }
        rows = dialog->table()->rowCount();
        serialShown = dialog->table()->item(1, 4)->text();
        readOnly = dialog->table()->editTriggers() == QAbstractItemView::NoEditTriggers;
        tableName =
            QAccessible::queryAccessibleInterface(dialog->serialEdit())->text(QAccessible::Name);
        dialog->serialEdit()->setText(QStringLiteral("SN-1"));
        QTest::mouseClick(dialog->showButton(), Qt::LeftButton);
        filteredRows = dialog->table()->rowCount();
        dialog->accept();
    });
    watch.start(10);
    QTest::mouseClick(page().historyButton(), Qt::LeftButton);
    watch.stop();
    QCOMPARE(rows, 2);
    QCOMPARE(serialShown, QStringLiteral("SN-2"));
    QVERIFY(readOnly);
    QCOMPARE(tableName, QStringLiteral("Serial number"));
    QCOMPARE(filteredRows, 1);
}

// Clicks Change... beside the key ledger and runs @p act on the dialog once it is open.
void DukptPageTest::changeLedger(const std::function<void(LedgerChoiceDlg&)>& act) {
    bool acted = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<LedgerChoiceDlg*>(QApplication::activeModalWidget());
        if (dialog != nullptr && !acted) {
            acted = true;
            act(*dialog);
            if (dialog->isVisible()) {
                dialog->reject();  // a refusal left it open
            }
        }
    });
    watch.start(10);
    QTest::mouseClick(page().ledgerButton(), Qt::LeftButton);
    watch.stop();
    QVERIFY(acted);
}

std::string DukptPageTest::stored(const char* name) {
    app::SettingsStore store;
    std::string value;
    return store.open() == app::SettingsStore::OpenResult::Opened && store.readString(name, value)
               ? value
               : "(none)";
}

// A ledger file and a station chosen with Change... are stored and shown, and the next
// injection's record is in that file with that station. While K40_LEDGER names another ledger
// the dialog says that the stored one waits.
void DukptPageTest::ledgerAndStationChosenWithChangeHoldForTheNextInjection() {
    const auto name = [](QObject* object) {
        return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
    };
    QString note;
    QStringList names;
    changeLedger([&](LedgerChoiceDlg& dialog) {
        QVERIFY(dialog.overrideNote()->isVisibleTo(&dialog));
        note = dialog.overrideNote()->text();
        names = QStringList{name(dialog.ledgerEdit()), name(dialog.stationEdit()),
                            name(dialog.browseButton()), name(dialog.okButton()),
                            name(dialog.cancelButton())};
        QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    });
    QVERIFY2(note.startsWith(QStringLiteral("K40_LEDGER names the ledger in use: ")),
             qPrintable(note));
    QCOMPARE(names, (QStringList{QStringLiteral("Key ledger"), QStringLiteral("Station"),
                                 QStringLiteral("Browse..."), QStringLiteral("OK"),
                                 QStringLiteral("Cancel")}));
    QCOMPARE(name(page().ledgerButton()), QStringLiteral("Change..."));
    QCOMPARE(stored("LEDGER"), std::string("(none)"));

    ::unsetenv("K40_LEDGER");
    const QString chosen = fixture_->tempPath(QStringLiteral("shared/line 2.sqlite3"));
    QVERIFY(QDir().mkpath(QFileInfo(chosen).path()));
    fixture_->dialogs.filesToOpen.push_back({chosen});
    bool noteShown = true;
    changeLedger([&](LedgerChoiceDlg& dialog) {
        noteShown = dialog.overrideNote()->isVisibleTo(&dialog);
        QTest::mouseClick(dialog.browseButton(), Qt::LeftButton);
        dialog.createBox()->setChecked(true);
        dialog.stationEdit()->setText(QStringLiteral("  Bench 7 "));
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    QVERIFY(!noteShown);
    QCOMPARE(fixture_->dialogs.filters.size(), 1);
    QVERIFY(fixture_->dialogs.boxes.isEmpty());
    QCOMPARE(page().ledgerLine()->text(), QStringLiteral("Key ledger: %1 (stored)").arg(chosen));
    QCOMPARE(name(page().ledgerLine()), page().ledgerLine()->text());
    QCOMPARE(stored("LEDGER"), chosen.toStdString());
    QCOMPARE(stored("STATION"), std::string("Bench 7"));

    page().typeBox()->setCurrentIndex(1);
    page().serialEdit()->setText(QStringLiteral("SN-7"));
    page().ksnEdit()->setText(kKsn);
    enterPart(0, kBdk, kBdk);
    enterPart(1, kZeros, kZeros);
    QTest::mouseClick(page().injectButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.texts(),
             QStringList{QStringLiteral("Succeeded in injecting the key!")});
    ledger::OpenedLedger opened = ledger::open_ledger(chosen.toStdString());
    QVERIFY2(opened.status.ok(), opened.status.message.c_str());
    const ledger::RecordList records = opened.ledger->list({});
    QVERIFY(records.status.ok());
    QCOMPARE(records.records.size(), size_t{1});
    QCOMPARE(records.records[0].station, std::string("Bench 7"));
    QCOMPARE(records.records[0].serial, std::string("SN-7"));
    QCOMPARE(records.records[0].ksn, kKsn.toStdString());
    QCOMPARE(records.records[0].operatorName, app::os_user_name());
}

// A password in a stored URI shows as *** on the page, in its accessible name and in the dialog;
// OK with the field left as shown keeps the stored URI, password and all.
void DukptPageTest::ledgerPasswordIsNeverShown() {
    ::unsetenv("K40_LEDGER");
    const QString uri = QStringLiteral("postgresql://keys:s3cr3t@ledger.example/k40");
    changeLedger([&](LedgerChoiceDlg& dialog) {
        dialog.ledgerEdit()->setText(uri);
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    QCOMPARE(page().ledgerLine()->text(),
             QStringLiteral("Key ledger: postgresql://keys:***@ledger.example/k40 (stored)"));
    QCOMPARE(QAccessible::queryAccessibleInterface(page().ledgerLine())->text(QAccessible::Name),
             page().ledgerLine()->text());
    QString field;
    changeLedger([&](LedgerChoiceDlg& dialog) {
        field = dialog.ledgerEdit()->text();
        dialog.stationEdit()->setText(QStringLiteral("B2"));
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    QCOMPARE(field, QStringLiteral("postgresql://keys:***@ledger.example/k40"));
    QCOMPARE(stored("LEDGER"), uri.toStdString());
    QCOMPARE(stored("STATION"), std::string("B2"));
    QVERIFY(!page().ledgerLine()->text().contains(QStringLiteral("s3cr3t")));

    // Named by K40_LEDGER, a URI's password stays hidden in the dialog's note too.
    qputenv("K40_LEDGER", uri.toUtf8());
    changeLedger([&](LedgerChoiceDlg& dialog) { field = dialog.overrideNote()->text(); });
    QVERIFY2(
        field.contains(QStringLiteral("keys:***@")) && !field.contains(QStringLiteral("s3cr3t")),
        qPrintable(field));
}

// A store that cannot be written: the reason in a box, the dialog stays open, nothing changes.
void DukptPageTest::ledgerChoiceThatCannotBeStoredKeepsTheOldOne() {
    ::unsetenv("K40_LEDGER");
    const QString before = page().ledgerLine()->text();
    const std::string file = fixture_->store.filePath();
    std::error_code error;
    std::filesystem::remove(file, error);
    QVERIFY(std::filesystem::create_directory(file, error));  // in the way of the store's file
    bool stillOpen = false;
    changeLedger([&](LedgerChoiceDlg& dialog) {
        dialog.ledgerEdit()->setText(fixture_->tempPath(QStringLiteral("other.sqlite3")));
        dialog.createBox()->setChecked(true);
        dialog.stationEdit()->setText(QStringLiteral("B3"));
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        stillOpen = dialog.isVisible();
    });
    QVERIFY(stillOpen);
    QCOMPARE(fixture_->dialogs.texts(),
             QStringList{QStringLiteral("The key ledger and station were not stored:\ncannot "
                                        "write the settings store ") +
                         QString::fromStdString(file)});
    QCOMPARE(page().ledgerLine()->text(), before);
    std::string value;
    QVERIFY(!fixture_->store.readString("LEDGER", value));
    QVERIFY(!fixture_->store.readString("STATION", value));
}

// A mistyped ledger file is refused with the reason and nothing is stored or made; with "Create a
// new ledger here" ticked the ledger is made, for its owner only, and stored.
void DukptPageTest::aLedgerThatIsNotThereIsMadeOnlyWhenAsked() {
    ::unsetenv("K40_LEDGER");
    const QString typo = fixture_->tempPath(QStringLiteral("line-2/ledgr.sqlite3"));
    bool stillOpen = false;
    QString createName;
    changeLedger([&](LedgerChoiceDlg& dialog) {
        createName =
            QAccessible::queryAccessibleInterface(dialog.createBox())->text(QAccessible::Name);
        dialog.ledgerEdit()->setText(typo);
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        stillOpen = dialog.isVisible();
    });
    QVERIFY(stillOpen);
    QCOMPARE(createName, QStringLiteral("Create a new ledger here"));
    QCOMPARE(fixture_->dialogs.texts().size(), 1);
    QVERIFY2(fixture_->dialogs.texts().front().startsWith(
                 QStringLiteral("The key ledger was not stored:\nThe key ledger file %1 does "
                                "not exist.")
                     .arg(typo)),
             qPrintable(fixture_->dialogs.texts().front()));
    QCOMPARE(stored("LEDGER"), std::string("(none)"));
    QVERIFY(!QFileInfo::exists(typo));

    changeLedger([&](LedgerChoiceDlg& dialog) {
        dialog.ledgerEdit()->setText(typo);
        dialog.createBox()->setChecked(true);
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    });
    QCOMPARE(stored("LEDGER"), typo.toStdString());
    QCOMPARE(QFileInfo(typo).permissions() &
                 ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
             QFile::Permissions());
    QVERIFY(ledger::open_ledger(typo.toStdString(), ledger::LedgerOpening::ReadOnly).status.ok());
    QCOMPARE(page().ledgerLine()->text(), QStringLiteral("Key ledger: %1 (stored)").arg(typo));
}

QTEST_MAIN(DukptPageTest)
#include "dukpt_page_test.moc"
