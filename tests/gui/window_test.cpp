// The window as a whole: its tabs, start-up, the port message, what never closes it, and that
// an exchange never freezes it.
#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "fake_dialogs.h"
#include "pages/about_page.h"
#include "pages/dukpt_page.h"
#include "pages/firmware_loader_page.h"
#include "pages/img_cmd_page.h"
#include "pages/msr_demo_page.h"
#include "pages/print_demo_page.h"
#include "pages/setting_page.h"
#include "printer_sim.h"
#include "serial/com_port.h"
#include "shell/exchange.h"
#include "shell/port_status.h"
#include "shell/property_sheet.h"
#include "shell/ui_thread.h"
#include "shell/user_dialogs.h"
#include "widgets/file_list.h"
#include "window_fixture.h"

using namespace k40;
using namespace k40::gui;
using k40::test::WindowFixture;

// Qt Test runs the private slots as tests in the order declared, with init before and cleanup
// after each one. Every test so gets a window, settings folder and ledger of its own, and what one
// test stores or opens in them is not there for the next.
class WindowTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { fixture_ = std::make_unique<WindowFixture>(); }
    // Runs after a failed check too, since QVERIFY and QCOMPARE only return from the test
    // function. The old fixture is therefore gone before init builds the next one.
    void cleanup() { fixture_.reset(); }

    void tabsInOrderWithTheirCaptions();
    void firstStartCreatesTheStoreAndShowsItsValues();
    void storedPortThatCannotOpenShowsOneMessageWithReason();
    void enterAndEscapeNeverCloseTheWindow();
    void aboutPageShowsVersionAndBuildTime();
    void everyControlIsNamedForScreenReaders();
    void windowAnswersAndHoldsInputDuringAnExchange();
    void messageOfAnExchangeCanBeAnswered();
    void everyPrinterPageShowsThePort();
    void aboutValuesAreReadByScreenReaders();
    void ctrlQClosesWithTheSameRefusals();
    void allTabsShowAtOpening();
    void mainButtonsHaveMnemonics();
    void ctrlTabSwitchesPagesFromTheFileLists();

  private:
    std::unique_ptr<WindowFixture> fixture_;
};

void WindowTest::tabsInOrderWithTheirCaptions() {
    fixture_->start();
    PropertySheet& sheet = fixture_->window().sheet();
    QCOMPARE(sheet.windowTitle(), QStringLiteral("Corvane K40 Device Manager"));
    QStringList captions;
    for (int i = 0; i < sheet.tabs()->count(); ++i) {
        captions << sheet.tabs()->tabText(i);
    }
    // The comparison is exact, down to the blank at the end of the first two captions. Other tests
    // select pages by their index in this order, such as 1 for Print Demo and 4 for IMG_RES.
    QCOMPARE(captions,
             (QStringList{QStringLiteral("Firmware Loader "), QStringLiteral("Print Demo "),
                          QStringLiteral("MSR Demo"), QStringLiteral("IMG_CMD"),
                          QStringLiteral("IMG_RES"), QStringLiteral("DUKPT"),
                          QStringLiteral("Setting"), QStringLiteral("About")}));
    QCOMPARE(sheet.tabs()->currentIndex(), 0);
    QVERIFY(sheet.windowFlags() & Qt::WindowMinimizeButtonHint);
    // The window's icon is the installed one (dist/icons), size for size.
    for (int size : {16, 48, 256}) {
        const QImage installed(
            QStringLiteral(K40_ICON_DIR "/%1x%1/k40-device-manager.png").arg(size));
        // Two null images compare equal, so a missing file has to fail here and not pass below
        // against an empty icon.
        QVERIFY(!installed.isNull());
        // Both sides are brought to the same pixel format, so that only the pixels decide.
        QCOMPARE(sheet.windowIcon()
                     .pixmap(size, size)
                     .toImage()
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 installed.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    for (QPushButton* button : sheet.findChildren<QPushButton*>()) {
        for (const char* absent : {"OK", "Cancel", "Apply", "Help"}) {
            // A button with such a text may exist as long as it is hidden. isVisible is also false
            // for widgets on a tab that is not current, so this looks at the sheet as it opens, on
            // its first page.
            QVERIFY2(button->text() != QLatin1String(absent) || !button->isVisible(), absent);
        }
    }
}

void WindowTest::firstStartCreatesTheStoreAndShowsItsValues() {
    fixture_->start();
    // The fixture only names this folder and puts nothing into it, so a settings file found now
    // was written by the program.
    QFile store(fixture_->settingsFolder() + QStringLiteral("/settings"));
    QVERIFY(store.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(store.readAll());
    // Searched for as pieces of the text, so further lines and their order are left open.
    for (const char* line : {"COM=255", "BAUD=115200", "TIMEOUT=240", "FRAMESIZE=3500"}) {
        QVERIFY2(text.contains(QLatin1String(line)), line);
    }
    SettingPage& setting = fixture_->window().settingPage();
    QCOMPARE(setting.frameSizeEdit()->text(), QStringLiteral("3500"));
    QCOMPARE(setting.timeoutEdit()->text(), QStringLiteral("240"));
    QCOMPARE(setting.baudBox()->currentText(), QStringLiteral("115200"));
    QVERIFY(fixture_->dialogs.boxes.isEmpty());
}

void WindowTest::storedPortThatCannotOpenShowsOneMessageWithReason() {
    // QFile does not create missing folders, and the fixture has only named this one.
    QDir().mkpath(fixture_->settingsFolder());
    QFile store(fixture_->settingsFolder() + QStringLiteral("/settings"));
    QVERIFY(store.open(QIODevice::WriteOnly));
    store.write("COM=255\nBAUD=115200\nTIMEOUT=240\nFRAMESIZE=3500\nDEVICE=/dev/k40-absent\n");
    // Closing flushes the buffered text, so that start finds the whole file.
    store.close();
    // The options are given because start would otherwise use simulated(), and the stored device
    // would not be tried.
    fixture_->start(k40::gui::WindowOptions{});
    // Also guards the next line: a failed QCOMPARE returns before boxes[0] is read from an empty
    // list.
    QCOMPARE(fixture_->dialogs.boxes.size(), 1);
    const QStringList lines = fixture_->dialogs.boxes[0].text.split(QLatin1Char('\n'));
    QCOMPARE(lines[0],
             QStringLiteral("  This port cannot be accessed. It probably does not exist or is "
                            "already in use."));
    QCOMPARE(lines.size(), 2);
    // Only the beginning is fixed: the device path and the reason. Anything after them on the line
    // is left open.
    QVERIFY2(lines[1].startsWith(QStringLiteral("/dev/k40-absent: no such device")),
             qPrintable(lines[1]));
    QCOMPARE(serial::sharedPort.load(), serial::INVALID_PORT);
    PropertySheet& sheet = fixture_->window().sheet();
    QVERIFY(sheet.isVisible());
    // The first page was told again: it shows the port as it now is.
    QCOMPARE(fixture_->window().downloadPage().portLabel()->text(),
             QStringLiteral("No port is open!"));
    QVERIFY(!fixture_->window().downloadPage().downloadButton()->isEnabled());
}

void WindowTest::enterAndEscapeNeverCloseTheWindow() {
    fixture_->start();
    PropertySheet& sheet = fixture_->window().sheet();
    for (int tab = 0; tab < sheet.pageCount(); ++tab) {
        sheet.tabs()->setCurrentIndex(tab);
        // The keys go to the page widget itself. A key that it ignores travels on to its parents,
        // where a QDialog, for one, would close on Escape.
        QTest::keyClick(sheet.page(tab), Qt::Key_Return);
        QTest::keyClick(sheet.page(tab), Qt::Key_Escape);
        QVERIFY(sheet.isVisible());
    }
}

void WindowTest::aboutPageShowsVersionAndBuildTime() {
    fixture_->start();
    AboutPage& about = fixture_->window().aboutPage();
    // The number also stands in aboutValuesAreReadByScreenReaders, so a new version changes both
    // tests.
    QCOMPARE(about.versionText()->text(), QStringLiteral("1.1.28"));
    // The date changes with each build, so only its form is checked. It is that of the standard
    // __DATE__ macro, where a day below 10 is padded with a blank: "Jan  5 2024" matches, "Jan 5
    // 2024" does not.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} [ 0-9]\\d \\d{4}$"))
                .match(about.dateText()->text())
                .hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
                .match(about.timeText()->text())
                .hasMatch());
}

// Screen readers and UI automation find every control by the words a person sees.
void WindowTest::everyControlIsNamedForScreenReaders() {
    fixture_->start();
    PropertySheet& sheet = fixture_->window().sheet();
    QList<QWidget*> controls;
    for (QWidget* widget : sheet.findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
            qobject_cast<QComboBox*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
            qobject_cast<QTableWidget*>(widget) || qobject_cast<QProgressBar*>(widget)) {
            // findChildren also returns the line edit inside a combo box and the corner button of
            // a table. The latter is a private class of Qt, so it can be recognised only by its
            // class name.
            if (qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr ||
                widget->inherits("QTableCornerButton")) {
                continue;  // parts of another control, named by it
            }
            controls << widget;
        }
    }
    // A lower bound, so that the loop below cannot pass because the search found next to nothing.
    QVERIFY(controls.size() > 40);
    for (QWidget* control : controls) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible != nullptr);
        const QString name = accessible->text(QAccessible::Name);
        // On failure the class and the accessible name of the parent tell which control it was, as
        // the control has no name to print.
        QVERIFY2(!name.trimmed().isEmpty(),
                 qPrintable(QStringLiteral("%1 on %2")
                                .arg(QString::fromUtf8(control->metaObject()->className()),
                                     control->parentWidget()->accessibleName())));
    }
    // Buttons by their caption, edits by their label.
    SettingPage& setting = fixture_->window().settingPage();
    // The button's text carries an & for its mnemonic, as mainButtonsHaveMnemonics demands; the
    // accessible name comes without it.
    QCOMPARE(QAccessible::queryAccessibleInterface(setting.openButton())->text(QAccessible::Name),
             QStringLiteral("Open port"));
    QCOMPARE(
        QAccessible::queryAccessibleInterface(setting.frameSizeEdit())->text(QAccessible::Name),
        QStringLiteral("Maximum frame size:"));
}

// While Print waits for the printer the event loop keeps turning (timers fire, the window
// repaints) and a click on the page does nothing.
void WindowTest::windowAnswersAndHoldsInputDuringAnExchange() {
    fixture_->start();
    PropertySheet& sheet = fixture_->window().sheet();
    PrintDemoPage& print = fixture_->window().printPage();
    sheet.tabs()->setCurrentIndex(1);
    print.row(0).data->setPlainText(QStringLiteral("Hello"));
    fixture_->sim().clearLogs();

    int ticks = 0;
    bool sawRunning = false;
    int clicksDuringWait = 0;
    QTimer ticker;
    // Print's click() below returns only after the exchange, so this timer is what lets the test
    // act in the middle of it. A tick can come only if the event loop keeps turning.
    connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        // sawRunning lets the click and the key go out once, on the first tick that falls into the
        // exchange.
        if (exchange_running() && !sawRunning) {
            sawRunning = true;
            QTest::mouseClick(print.printButton(), Qt::LeftButton);
            QTest::keyClick(print.row(0).data, Qt::Key_A);
        }
    });
    // Counts each clicked signal, including the one from click() below. A total of 1 therefore
    // means that the ticker's click was held off; 2 would mean that it reached the button.
    connect(print.printButton(), &QPushButton::clicked, [&] { ++clicksDuringWait; });
    ticker.start(10);
    print.printButton()->click();
    ticker.stop();

    QVERIFY(sawRunning);
    // At one tick per 10 ms, 150 ms have room for about 15; asking for 10 leaves some slack for
    // late timers.
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));  // a print takes > 150 ms
    QCOMPARE(clicksDuringWait, 1);                              // only the click that started it
    // Had the key reached the edit, there would be one more letter in the text.
    QCOMPARE(print.row(0).data->toPlainText(), QStringLiteral("Hello"));
    QVERIFY(fixture_->dialogs.boxes.isEmpty());
}

// A message that the exchange itself shows (the core's "Cannot load image" while a picture is
// printed) must take its OK click although the window holds input off meanwhile.
void WindowTest::messageOfAnExchangeCanBeAnswered() {
    fixture_->start();
    // The fixture's dialogs only record a message. A real modal box is needed here to see whether
    // it takes a click.
    QtUserDialogs realDialogs;
    int tries = 0;
    bool answered = false;
    QTimer answer;
    // message() does not return while its box is open, so the answer has to come from a timer that
    // the box's own event loop serves. Ticks before the box appears do nothing.
    connect(&answer, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr) {
            return;
        }
        // Checked before the shape is read, because overrideCursor returns null when none is set.
        // While the box is open the cursor must be the plain arrow, as the user is expected to
        // click.
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        // Ticks one to five with a box click its button; the sixth closes it. tries is then 6, and
        // the comparison with 1 after the exchange fails instead of the test hanging.
        if (++tries > 5) {
            box->close();  // the click was swallowed: end the box so that the test can fail
            return;
        }
        QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
    });
    answer.start(20);
    PropertySheet& sheet = fixture_->window().sheet();
    run_exchange([&] {
        // Widgets may be used only on the GUI thread, so the function given to the exchange shows
        // its message through this call.
        call_on_ui_thread(&sheet, [&] {
            realDialogs.message(&sheet, QString(), QStringLiteral("Cannot load image"),
                                BoxIcon::Warning);
            // Reached only once message() has returned, that is when the box is gone.
            answered = true;
        });
        return 0;
    });
    answer.stop();
    QVERIFY(answered);
    // answered alone would also be true after the forced close; a single try shows that the first
    // click was taken.
    QCOMPARE(tries, 1);
    // Null means that no override cursor is left behind by the exchange or the box.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Every page that talks to the printer says which port is open (the simulated printer named as
// such); with none open, its button leads to the Setting page.
void WindowTest::everyPrinterPageShowsThePort() {
    fixture_->start();
    DeviceManager& window = fixture_->window();
    const QList<std::pair<K40Page*, PortStatus*>> pages = {
        {&window.downloadPage(), window.downloadPage().portStatus()},
        {&window.printPage(), window.printPage().portStatus()},
        {&window.msrPage(), window.msrPage().portStatus()},
        {&window.imageCommandPage(), window.imageCommandPage().portStatus()},
        {&window.keyPage(), window.keyPage().portStatus()},
    };
    const QString simulated = QString::fromStdString(fixture_->sim().devicePath()) +
                              QStringLiteral(" is open! (simulated printer)");
    for (const auto& [page, status] : pages) {
        // The page has to be current before the button is checked: on a hidden tab isVisible is
        // false in any case, and the check would say nothing.
        QVERIFY(fixture_->showPage(*page));
        QCOMPARE(status->label()->text(), simulated);
        QVERIFY(!status->settingButton()->isVisible());
    }
    QVERIFY(fixture_->showPage(window.settingPage()));
    // Closing the port here changes what all five pages must show, although none of them is
    // current at that moment.
    QTest::mouseClick(window.settingPage().closeButton(), Qt::LeftButton);
    for (const auto& [page, status] : pages) {
        QVERIFY(fixture_->showPage(*page));
        QCOMPARE(status->label()->text(), QStringLiteral("No port is open!"));
        // The accessible name must follow the new text, or a screen reader would still announce
        // the open port.
        QCOMPARE(QAccessible::queryAccessibleInterface(status->label())->text(QAccessible::Name),
                 QStringLiteral("No port is open!"));
        QVERIFY(status->settingButton()->isVisible());
        // The click leaves the Setting page current, so the next round has to select its own page
        // again.
        QTest::mouseClick(status->settingButton(), Qt::LeftButton);
        QCOMPARE(window.sheet().tabs()->currentWidget(), &window.settingPage());
    }
}

// The value labels read as their values, with their captions as descriptions.
void WindowTest::aboutValuesAreReadByScreenReaders() {
    fixture_->start();
    AboutPage& about = fixture_->window().aboutPage();
    const struct {
        QLabel* value;
        const char* caption;
    } values[] = {{about.versionText(), "Version"},
                  {about.dateText(), "Compile date:"},
                  {about.timeText(), "Compile time:"}};
    for (const auto& entry : values) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(entry.value);
        QCOMPARE(accessible->text(QAccessible::Name), entry.value->text());
        QCOMPARE(accessible->text(QAccessible::Description), QString::fromUtf8(entry.caption));
    }
    // The loop only compares name and text with each other and would accept two equal wrong
    // values; this line fixes the value itself.
    QCOMPARE(QAccessible::queryAccessibleInterface(about.versionText())->text(QAccessible::Name),
             QStringLiteral("1.1.28"));
}

// Ctrl+Q closes the window, but not while a page refuses to be left.
void WindowTest::ctrlQClosesWithTheSameRefusals() {
    fixture_->start();
    PropertySheet& sheet = fixture_->window().sheet();
    MsrDemoPage& msr = fixture_->window().msrPage();
    QVERIFY(fixture_->showPage(msr));
    sheet.activateWindow();
    // Qt delivers window shortcuts only in the active window, so the key must wait until
    // activation has happened.
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    QTest::mouseClick(msr.startButton(), Qt::LeftButton);
    QVERIFY(msr.reading());
    // First attempt, while the read is running: the window must stay and the page must give its
    // reason in exactly one message.
    QTest::keyClick(&sheet, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(sheet.isVisible());
    QCOMPARE(fixture_->dialogs.texts(), QStringList{QStringLiteral("Msr read not stop yet!")});
    // Queued before the stop click, because the reading must already be over when that click
    // returns.
    fixture_->sim().queueSwipe(sim::Swipe{{std::string("END"), {}, {}}, false});
    QTest::mouseClick(msr.stopButton(), Qt::LeftButton);
    QVERIFY(!msr.reading());
    // The same key again, now with no read running: nothing refuses, and the window goes.
    QTest::keyClick(&sheet, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!sheet.isVisible());
}

// The window opens wide enough for the whole tab strip, and a list header has room for its
// caption in bold (drawn so while a row is selected).
void WindowTest::allTabsShowAtOpening() {
    // The window is not started here. Only its opening size matters, and showAtFullSize does the
    // showing.
    PropertySheet& sheet = fixture_->window().sheet();
    sheet.showAtFullSize();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QTabBar* bar = sheet.tabs()->tabBar();
    // QRect::right() is the last column inside the rectangle, hence the strict comparison: in a
    // bar 600 wide a tab that ends at 599 still fits. The 7 in the message is the last of the
    // eight tabs.
    QVERIFY2(bar->tabRect(bar->count() - 1).right() < bar->width(),
             qPrintable(QStringLiteral("%1 of %2").arg(bar->tabRect(7).right()).arg(bar->width())));
    FileList* list = fixture_->window().downloadPage().fileList();
    QFont bold = list->horizontalHeader()->font();
    bold.setBold(true);
    QVERIFY(list->columnWidth(0) > QFontMetrics(bold).horizontalAdvance(QStringLiteral("Number")));
}

// Each page's buttons carry a mnemonic; their visible text stays the system's text.
void WindowTest::mainButtonsHaveMnemonics() {
    fixture_->start();
    PropertySheet& sheet = fixture_->window().sheet();
    for (int p = 0; p < sheet.pageCount(); ++p) {
        // Searches each page and not the whole sheet, so buttons outside the pages are not held to
        // this rule.
        for (QPushButton* button : sheet.page(p)->findChildren<QPushButton*>()) {
            if (button == fixture_->window().downloadPage().packButton()) {
                continue;  // never shown
            }
            // mnemonic() gives Alt+B for "&Browse files..." and an empty sequence for a text
            // without an &.
            QVERIFY2(!QKeySequence::mnemonic(button->text()).isEmpty(), qPrintable(button->text()));
        }
    }
    QCOMPARE(fixture_->window().downloadPage().browseButton()->text(),
             QStringLiteral("&Browse files..."));
    // Alt+B on the Firmware Loader opens the file dialog.
    QVERIFY(fixture_->showPage(fixture_->window().downloadPage()));
    sheet.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    QTest::keyClick(&sheet, Qt::Key_B, Qt::AltModifier);
    // QTRY_COMPARE keeps the event loop turning until the dialog is recorded or its time runs out;
    // a plain QCOMPARE would look too early.
    QTRY_COMPARE(fixture_->dialogs.filters.size(), 1);  // a mnemonic clicks after a short delay
}

// Ctrl+Tab and Ctrl+Shift+Tab switch pages from a file list as from any other control (the
// table would keep them to move between its cells).
void WindowTest::ctrlTabSwitchesPagesFromTheFileLists() {
    fixture_->start();
    PropertySheet& sheet = fixture_->window().sheet();
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    const int imgRes = 4;
    for (const int page : {0, imgRes}) {
        sheet.tabs()->setCurrentIndex(page);
        auto* list = sheet.page(page)->findChild<FileList*>();
        QVERIFY(list != nullptr);
        // With two rows the table has another cell to go to, so a key that it kept for itself
        // would show as a changed row or an unchanged tab.
        list->add_numbered_row(0, QStringLiteral("/f/a.app"), APPEND_ROW);
        list->add_numbered_row(1, QStringLiteral("/f/b.app"), APPEND_ROW);
        list->setCurrentCell(0, 0);
        // Keys are handled from the focused widget upwards, so the list must hold the focus for
        // the case to be the one meant.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(sheet.tabs()->currentIndex(), page + 1);
        // The first key has moved on to the next tab; the way back starts from the list's own page
        // again.
        sheet.tabs()->setCurrentIndex(page);
        list->setFocus();
        // With Shift held, Qt reports the Tab key as Key_Backtab, so that is the key to send.
        QTest::keyClick(list, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        // Going back from the first tab wraps round to the last: with eight pages, 0 leads to 7
        // and 4 leads to 3.
        QCOMPARE(sheet.tabs()->currentIndex(), page == 0 ? sheet.pageCount() - 1 : page - 1);
        QCOMPARE(list->currentRow(), 0);  // the list's own place stays
    }
}

// Supplies main with the application object that widgets need. WindowTest declares Q_OBJECT in a
// .cpp file, so the moc output is included below it; without that its meta-object code would be
// missing at link time.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
