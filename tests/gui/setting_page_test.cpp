// The Setting page: the number fields' prompts, opening a port and what is stored, closing it,
// and the refusals.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "download/download_thread.h"
#include "pages/setting_page.h"
#include "printer_sim.h"
#include "pty_line.h"
#include "serial/com_port.h"
#include "shell/property_sheet.h"
#include "window_fixture.h"

using namespace k40;
using namespace k40::gui;
using k40::test::WindowFixture;

// Works the Setting page of a real window by keys and clicks, and checks the places a change can
// reach: the page's prompts and buttons, the values shared with the serial and download code, and
// the settings file that storeText() reads back. init gives each test and data row a new window
// whose port is already open on the simulator, so tests that open a port click Close port first.
// Opening the simulator's line stores nothing, which is why openStoresTheValuesAndDevice replaces
// the fixture with a window on a line of its own.
class SettingPageTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup() { fixture_.reset(); }

    void numberFieldsPromptAndKeepLastGoodValue_data();
    void numberFieldsPromptAndKeepLastGoodValue();
    void openStoresTheValuesAndDevice();
    void openWithoutPortAsksForOne();
    void openOfMissingDeviceGivesMessageAndReason();
    void closeWithNoPortDoesNothing();
    void devicesComeFirstAndFollowPlugging();
    void simulatedLineIsNeverStored();

  private:
    SettingPage& page() { return fixture_->window().settingPage(); }
    QString storeText() const;
    void type(QLineEdit* edit, const QString& text);
    std::unique_ptr<WindowFixture> fixture_;
};

void SettingPageTest::init() {
    fixture_ = std::make_unique<WindowFixture>();
    fixture_->start();
    fixture_->showPage(fixture_->window().settingPage());
}

// Empty when there is no settings file yet, so comparing it before and after an action works in
// that case too.
QString SettingPageTest::storeText() const {
    QFile store(fixture_->settingsFolder() + QStringLiteral("/settings"));
    return store.open(QIODevice::ReadOnly) ? QString::fromUtf8(store.readAll()) : QString();
}

// Types as a user would, because the fields check each keystroke. Selecting all first lets the
// first key replace the old value; empty text needs Backspace, since typing nothing would leave
// that value in place.
void SettingPageTest::type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    if (text.isEmpty()) {
        QTest::keyClick(edit, Qt::Key_Backspace);
    } else {
        QTest::keyClicks(edit, text);
    }
}

void SettingPageTest::numberFieldsPromptAndKeepLastGoodValue_data() {
    QTest::addColumn<bool>("frameField");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<int>("value");
    const QString range = QStringLiteral("Please enter an integer between 1 and 9999.");
    const QString integer = QStringLiteral("Please enter an integer.");
    // 0 is refused at the first key, so the field's starting value 3500 is still the last good
    // one.
    QTest::newRow("frame size 0") << true << QStringLiteral("0") << range << 3500;
    // Each keystroke is checked: the last good value is what the field held one key before.
    QTest::newRow("frame size 10000") << true << QStringLiteral("10000") << range << 1000;
    QTest::newRow("frame size cleared") << true << QString() << integer << 3500;
    // 1 and 12 are good, the letter is not, so 12 remains.
    QTest::newRow("frame size letters") << true << QStringLiteral("12a") << integer << 12;
    QTest::newRow("frame size 4000") << true << QStringLiteral("4000") << QString() << 4000;
    // 5 and 50 are within 1 to 500, 501 is not, so 50 remains.
    QTest::newRow("timeout 501") << false << QStringLiteral("501")
                                 << QStringLiteral("Please enter an integer between 1 and 500.")
                                 << 50;
    QTest::newRow("timeout 1") << false << QStringLiteral("1") << QString() << 1;
}

void SettingPageTest::numberFieldsPromptAndKeepLastGoodValue() {
    QFETCH(bool, frameField);
    QFETCH(QString, typed);
    QFETCH(QString, prompt);
    QFETCH(int, value);
    type(frameField ? page().frameSizeEdit() : page().timeoutEdit(), typed);
    QCOMPARE((frameField ? page().frameSizePrompt() : page().timeoutPrompt())->text(), prompt);
    QCOMPARE(frameField ? page().frameSize() : page().timeoutSetting(), value);
    if (frameField) {
        QCOMPARE(download::frameSize.load(), value);  // the next download uses it at once
    }
    QVERIFY(fixture_->dialogs.boxes.isEmpty());  // beside the field, never a box
    // Matters for the row that types 4000: a good value is in use at once, but typing alone does
    // not write it to the file.
    QVERIFY(!storeText().contains(QStringLiteral("FRAMESIZE=4000")));
}

// A window on a line of its own (no simulated printer): Open stores what it opened.
void SettingPageTest::openStoresTheValuesAndDevice() {
    sim::PtyLine ownLine;
    std::string error;
    QVERIFY2(ownLine.open(error), error.c_str());
    const QString device = QString::fromStdString(ownLine.devicePath());
    // The old window goes first, because both would use the one shared port; assigning the new
    // fixture straight away would build it before destroying the old.
    fixture_.reset();
    fixture_ = std::make_unique<WindowFixture>();
    WindowOptions options;
    options.port = device;
    fixture_->start(options);
    QVERIFY(fixture_->showPage(page()));
    QVERIFY(fixture_->dialogs.boxes.isEmpty());
    // The start option has already opened the device; it is closed so that Open port can be tested
    // with new values.
    QTest::mouseClick(page().closeButton(), Qt::LeftButton);
    QVERIFY(page().openButton()->isEnabled());
    QVERIFY(!page().closeButton()->isEnabled());
    type(page().frameSizeEdit(), QStringLiteral("2000"));
    type(page().timeoutEdit(), QStringLiteral("60"));
    page().baudBox()->setCurrentIndex(2);
    // setCurrentIndex() does not emit activated, which Qt keeps for a choice by the user. Index 2
    // is 38400, as checked below.
    emit page().baudBox()->activated(2);
    page().portBox()->setEditText(device);
    QTest::mouseClick(page().openButton(), Qt::LeftButton);

    QVERIFY(fixture_->dialogs.boxes.isEmpty());
    QVERIFY(serial::sharedPort.load() != serial::INVALID_PORT);
    QCOMPARE(serial::baudRate.load(), 38400);
    QVERIFY(!page().openButton()->isEnabled());
    QVERIFY(page().closeButton()->isEnabled());
    const QString text = storeText();
    for (const QString& line :
         {QStringLiteral("COM=255"), QStringLiteral("BAUD=38400"), QStringLiteral("TIMEOUT=60"),
          QStringLiteral("FRAMESIZE=2000"), QStringLiteral("DEVICE=") + device}) {
        QVERIFY2(text.contains(line), qPrintable(line));
    }
    fixture_.reset();  // before the line goes
}

void SettingPageTest::openWithoutPortAsksForOne() {
    QTest::mouseClick(page().closeButton(), Qt::LeftButton);
    // The box is editable, so the chosen entry and the typed text are cleared separately.
    page().portBox()->setCurrentIndex(-1);
    page().portBox()->setEditText(QString());
    QTest::mouseClick(page().openButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.boxes.size(), 1);
    QCOMPARE(fixture_->dialogs.boxes[0].text, QStringLiteral("Maybe no port is selected!"));
    QCOMPARE(fixture_->dialogs.boxes[0].title, QStringLiteral("Setting"));
    QCOMPARE(fixture_->dialogs.boxes[0].icon, BoxIcon::Information);
}

void SettingPageTest::openOfMissingDeviceGivesMessageAndReason() {
    QTest::mouseClick(page().closeButton(), Qt::LeftButton);
    // Taken after the close, so a difference at the end could come only from the failed open.
    const QString before = storeText();
    page().portBox()->setEditText(QStringLiteral("/dev/k40-absent"));
    QTest::mouseClick(page().openButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.boxes.size(), 1);
    QVERIFY(fixture_->dialogs.boxes[0].text.startsWith(QStringLiteral(
        "  This port cannot be accessed. It probably does not exist or is already in use.\n"
        "/dev/k40-absent: no such device")));
    QCOMPARE(serial::sharedPort.load(), serial::INVALID_PORT);
    // Open port stays usable, so another device can be tried after the failure.
    QVERIFY(page().openButton()->isEnabled());
    QCOMPARE(storeText(), before);  // nothing stored
}

void SettingPageTest::closeWithNoPortDoesNothing() {
    QTest::mouseClick(page().closeButton(), Qt::LeftButton);
    QVERIFY(!page().closeButton()->isEnabled());
    page().closeButton()->click();  // even if it were pressed
    QVERIFY(fixture_->dialogs.boxes.isEmpty());
    QCOMPARE(serial::sharedPort.load(), serial::INVALID_PORT);
}

// The devices present head the list, before COM1 to COM50; a device plugged in or out renews the
// list (the device folder's watcher), and so does opening the list.
void SettingPageTest::devicesComeFirstAndFollowPlugging() {
    QTemporaryDir tree;
    const QString dev = tree.filePath(QStringLiteral("dev"));
    QVERIFY(QDir().mkpath(dev));
    // Both folders exist before the page gets them; a file watcher cannot watch a folder that is
    // not there.
    QVERIFY(QDir().mkpath(tree.filePath(QStringLiteral("sys"))));
    page().setDeviceFolders(dev, tree.filePath(QStringLiteral("sys")));
    QComboBox* box = page().portBox();
    // An empty device folder leaves just COM1 to COM50.
    QCOMPARE(box->count(), 50);
    QCOMPARE(box->itemText(0), QStringLiteral("COM1"));

    const QString usb = dev + QStringLiteral("/ttyUSB3");
    QFile plugged(usb);
    // An ordinary file stands in for the device node; its creation is what the watcher reports.
    QVERIFY(plugged.open(QIODevice::WriteOnly));
    plugged.close();
    // The watcher reports through the event loop, so the change is awaited rather than read at
    // once.
    QTRY_COMPARE_WITH_TIMEOUT(box->itemText(0), usb, 30000);
    QCOMPARE(box->itemText(1), QStringLiteral("COM1"));
    QCOMPARE(box->count(), 51);

    QVERIFY(QFile::remove(usb));
    QTRY_COMPARE_WITH_TIMEOUT(box->itemText(0), QStringLiteral("COM1"), 30000);

    // Opening the list renews it at once, before the watcher has said anything.
    const QString acm = dev + QStringLiteral("/ttyACM0");
    // The temporary QFile creates the file and closes it at the end of the statement.
    QFile(acm).open(QIODevice::WriteOnly);
    box->showPopup();
    QCOMPARE(box->itemText(0), acm);
    box->hidePopup();
}

// With --simulate, Close port then Open port on the simulator's line stores nothing: a later
// normal start must never open that pseudo-terminal as if it were the printer.
void SettingPageTest::simulatedLineIsNeverStored() {
    const QString device = QString::fromStdString(fixture_->sim().devicePath());
    const QString before = storeText();
    QTest::mouseClick(page().closeButton(), Qt::LeftButton);
    page().portBox()->setEditText(device);
    QTest::mouseClick(page().openButton(), Qt::LeftButton);
    QVERIFY(fixture_->dialogs.boxes.isEmpty());
    QVERIFY(serial::sharedPort.load() != serial::INVALID_PORT);
    QVERIFY(page().closeButton()->isEnabled());
    QCOMPARE(storeText(), before);
    // Also rules out a path stored when the window started, before the snapshot was taken.
    QVERIFY(!storeText().contains(device));
}

QTEST_MAIN(SettingPageTest)
#include "setting_page_test.moc"
