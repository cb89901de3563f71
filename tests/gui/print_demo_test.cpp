// The Print Demo page against the simulated printer: what goes on the wire for the rows, the
// refusals before anything is sent, the catalogue and the port state.
#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <cstdlib>

#include "pages/print_demo_page.h"
#include "pages/setting_page.h"
#include "printer_sim.h"
#include "serial/com_port.h"
#include "shell/property_sheet.h"
#include "window_fixture.h"

using namespace k40;
using namespace k40::gui;
using k40::test::WindowFixture;
using k40::test::wire_hex;

// Fills in the Print Demo page of a real window, clicks Print, and compares the bytes the
// simulated printer received, the paper it printed and the boxes shown. init builds a new window
// and simulator before each test function and each data row, and cleanup destroys them, so texts
// and logs do not carry over. The tests read the results straight after the click, which relies on
// the click returning only when the exchange with the printer is over. The C locale belongs to the
// whole process, so the locale test puts it back itself.
class PrintDemoTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup() { fixture_.reset(); }

    void sevenByteExampleOnTheWire();
    void rowsJoinInOrderAndHiddenRowIsNeverSent();
    void malformedTextSendsNothing_data();
    void malformedTextSendsNothing();
    void printerSilenceShowsPrintError();
    void cataloguePickFillsCommandAndComment();
    void printNeedsAnOpenPort();
    void printSaysHowLongItMayWait();
    void lostLineEndsThePrintWithItsReason();
    void latin1LocaleSendsItsOwnBytes_data();
    void latin1LocaleSendsItsOwnBytes();

  private:
    PrintDemoPage& page() { return fixture_->window().printPage(); }
    std::unique_ptr<WindowFixture> fixture_;
};

void PrintDemoTest::init() {
    fixture_ = std::make_unique<WindowFixture>();
    fixture_->start();
    fixture_->window().sheet().tabs()->setCurrentIndex(1);
    // Comes last, so that wire_hex() and paper() hold only what the test itself causes, not
    // anything logged while the window started.
    fixture_->sim().clearLogs();
}

// Two command bytes and five text bytes make a payload of seven, so the length digits are 30 30 30
// 37. Each of the three frames starts with C0 and ends with C1.
void PrintDemoTest::sevenByteExampleOnTheWire() {
    page().row(0).command->setText(QStringLiteral("1B 40"));
    page().row(0).data->setPlainText(QStringLiteral("Hello"));
    QTest::mouseClick(page().printButton(), Qt::LeftButton);

    QVERIFY(fixture_->dialogs.boxes.isEmpty());
    // ENQ, one data frame 'D' sequence '0' with 0007 bytes 1B 40 48 65 6C 6C 6F, EOT.
    QCOMPARE(
        wire_hex(fixture_->sim()),
        QStringLiteral("C0 05 C1 C0 44 30 30 30 30 37 1B 40 48 65 6C 6C 6F 50 49 C1 C0 04 C1"));
    const std::vector<uint8_t> paper = fixture_->sim().paper();
    // Paper holds the payload without its framing. The size is passed because the vector has no
    // closing zero.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(paper.data()),
                        static_cast<qsizetype>(paper.size())),
             QByteArray("\x1B\x40Hello"));
    // The texts stay for the next print.
    QCOMPARE(page().row(0).command->text(), QStringLiteral("1B 40"));
}

// Three rows reach the paper as nine bytes: A CR LF B from row 0, the three command bytes of row
// 1, and 41 42 from row 2. Row 3 adds nothing.
void PrintDemoTest::rowsJoinInOrderAndHiddenRowIsNeverSent() {
    page().row(0).data->setPlainText(QStringLiteral("A\nB"));
    page().row(1).command->setText(QStringLiteral("1D 56 00"));
    page().row(2).data->setPlainText(QStringLiteral("41 42"));
    page().row(2).modes[2]->setChecked(true);  // &HEX
    // Both texts of row 3 would be accepted in a visible row, so their absence from the paper
    // comes from the row being hidden, not from a refusal.
    page().row(3).command->setText(QStringLiteral("FF"));
    page().row(3).data->setPlainText(QStringLiteral("never"));
    QTest::mouseClick(page().printButton(), Qt::LeftButton);

    QVERIFY(fixture_->dialogs.boxes.isEmpty());
    const std::vector<uint8_t> paper = fixture_->sim().paper();
    // The literal is split after \x00 because a hex escape takes every hex digit that follows and
    // would swallow A and B. The length 9 is given because counting up to the first zero would
    // stop at 6.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(paper.data()),
                        static_cast<qsizetype>(paper.size())),
             QByteArray("A\r\nB\x1D\x56\x00"
                        "AB",
                        9));
}

void PrintDemoTest::malformedTextSendsNothing_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("hexData");
    QTest::newRow("catalogue placeholder") << QStringLiteral("1B 33 n") << QString();
    QTest::newRow("odd hex digits") << QStringLiteral("1B 4") << QString();
    QTest::newRow("bad data in HEX mode") << QString() << QStringLiteral("4G");
}

void PrintDemoTest::malformedTextSendsNothing() {
    QFETCH(QString, command);
    QFETCH(QString, hexData);
    page().row(0).command->setText(command);
    // The row with bad HEX data leaves row 0 empty and puts the fault in row 1, so a fault past
    // the first row must stop the whole print too.
    if (!hexData.isEmpty()) {
        page().row(1).data->setPlainText(hexData);
        page().row(1).modes[2]->setChecked(true);
    }
    QTest::mouseClick(page().printButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.texts(), QStringList{QStringLiteral("input char format error")});
    // Not even ENQ goes out, so the texts are checked before the exchange starts.
    QCOMPARE(wire_hex(fixture_->sim()), QString());
}

void PrintDemoTest::printerSilenceShowsPrintError() {
    fixture_->sim().injectFault(sim::Fault::NoReply);
    page().row(0).data->setPlainText(QStringLiteral("Hello"));
    QTest::mouseClick(page().printButton(), Qt::LeftButton);
    // The printer's message, then what the silence may mean and how long it was awaited.
    QCOMPARE(fixture_->dialogs.texts(),
             QStringList{QStringLiteral("k40_print_text meet error\r\nno reply within 2 s: is the "
                                        "printer on, and set to the port's rate?")});
    QCOMPARE(fixture_->dialogs.boxes[0].title, QStringLiteral("k40-device-manager"));
    // A failed ENQ sends neither the print nor EOT.
    QCOMPARE(wire_hex(fixture_->sim()), QStringLiteral("C0 05 C1"));
}

void PrintDemoTest::cataloguePickFillsCommandAndComment() {
    QComboBox* box = page().row(1).catalogue;
    QCOMPARE(box->count(), 24);
    const int size = box->findText(QStringLiteral("Select character size"));
    // findText() gives -1 for a missing entry, and 0 would be the blank one that clears the row.
    QVERIFY(size > 0);
    page().row(1).command->setText(QStringLiteral("typed"));
    page().row(0).command->setText(QStringLiteral("kept"));
    box->setCurrentIndex(size);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex(), so the
    // test emits it.
    emit box->activated(size);
    QVERIFY(page().row(1).command->text().startsWith(QStringLiteral("1D 21")));
    QCOMPARE(page().row(0).command->text(), QStringLiteral("kept"));
    QVERIFY(page().commentBox()->toPlainText().contains(QStringLiteral("width")));

    box->setCurrentIndex(0);
    emit box->activated(0);
    QCOMPARE(page().row(1).command->text(), QString());
    QCOMPARE(page().commentBox()->toPlainText(), QString());
    QCOMPARE(page().commentBox()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void PrintDemoTest::printNeedsAnOpenPort() {
    QCOMPARE(page().portLabel()->text(), QString::fromStdString(fixture_->sim().devicePath()) +
                                             QStringLiteral(" is open! (simulated printer)"));
    QVERIFY(page().printButton()->isEnabled());
    PropertySheet& sheet = fixture_->window().sheet();
    // The port is closed from another page, so the label and the button on Print Demo must follow
    // the port's state rather than a click of their own.
    fixture_->showPage(fixture_->window().settingPage());
    QTest::mouseClick(fixture_->window().settingPage().closeButton(), Qt::LeftButton);
    sheet.tabs()->setCurrentIndex(1);
    QCOMPARE(page().portLabel()->text(), QStringLiteral("No port is open!"));
    QVERIFY(!page().printButton()->isEnabled());
}

// While Print waits for the printer the page counts down the longest it may still take: ENQ,
// receipt, done and EOT waits (16 s) and the line time; the line is empty again afterwards.
void PrintDemoTest::printSaysHowLongItMayWait() {
    page().row(0).data->setPlainText(QStringLiteral("Hello"));
    QString shown;
    QTimer look;
    // The click blocks this function until the print ends, but the page keeps the event loop
    // turning while it waits, so the timer can read the line meanwhile. Only the first text seen
    // is kept, as later ones have counted down.
    connect(&look, &QTimer::timeout, [&] {
        if (shown.isEmpty()) {
            shown = page().waitLine()->text();
        }
    });
    look.start(5);
    QTest::mouseClick(page().printButton(), Qt::LeftButton);
    look.stop();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Waiting for the printer: (\\d+) s left at most\\.$"))
            .match(shown);
    QVERIFY2(match.hasMatch(), qPrintable(shown));
    const int left = match.captured(1).toInt();
    // 17 admits 16.002 rounded up; 14 admits a first look that comes about two seconds late on a
    // busy machine.
    QVERIFY2(left >= 14 && left <= 17, qPrintable(shown));  // 16.002 s at most, counting down
    QCOMPARE(page().waitLine()->text(), QString());
    QCOMPARE(
        QAccessible::queryAccessibleInterface(page().waitLine())->text(QAccessible::Description),
        QStringLiteral("Wait"));
}

// The printer's side hangs up when the data frame arrives.
void PrintDemoTest::lostLineEndsThePrintWithItsReason() {
    // Counts what the printer receives: ENQ is the first, the data frame the second.
    fixture_->sim().hangUpAt(2);
    page().row(0).data->setPlainText(QStringLiteral("Hello"));
    QTest::mouseClick(page().printButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.boxes.size(), 1);
    const QString text = fixture_->dialogs.boxes[0].text;
    QVERIFY2(text.startsWith(QString::fromUtf8(kPrintTextError) +
                             QStringLiteral("\nThe printer's line was lost: ")),
             qPrintable(text));
    QCOMPARE(serial::sharedPort.load(), serial::INVALID_PORT);
    QCOMPARE(page().portLabel()->text(), QStringLiteral("No port is open!"));
    bool turned = false;
    // A zero timer fires on the next turn of the event loop, so anything the page left queued gets
    // its turn while the window still exists.
    QTimer::singleShot(0, [&] { turned = true; });
    QTRY_VERIFY(turned);
}

namespace {

// An ISO-8859-1 locale made with localedef in a folder of its own (LOCPATH), once per run.
// @return its name, or empty with @p why set when it cannot be made here.
QString latin1_locale(QString& why) {
    // Static, so the folder lasts as long as LOCPATH points to it and localedef is not run again
    // for each data row. A failure is remembered too, and the later rows skip at once.
    static QTemporaryDir folder;
    static QString made;
    static QString failure;
    if (made.isEmpty() && failure.isEmpty()) {
        QProcess localedef;
        localedef.start(
            QStringLiteral("localedef"),
            {QStringLiteral("-i"), QStringLiteral("en_US"), QStringLiteral("-f"),
             QStringLiteral("ISO-8859-1"), folder.filePath(QStringLiteral("en_US.ISO-8859-1"))});
        if (!localedef.waitForFinished(120000) || localedef.exitCode() != 0) {
            failure = QStringLiteral(
                          "localedef cannot make en_US.ISO-8859-1 (install the Debian "
                          "package 'locales'): ") +
                      QString::fromLocal8Bit(localedef.readAllStandardError()) +
                      localedef.errorString();
        } else {
            // setlocale() looks for the locale here, so this must happen before the caller
            // switches to it.
            qputenv("LOCPATH", QFile::encodeName(folder.path()));
            made = QStringLiteral("en_US.ISO-8859-1");
        }
    }
    why = failure;
    return made;
}

}  // namespace

// The edits' text goes into the locale's character set as k40ctl gets its arguments: under
// ISO-8859-1 "é" is E9 as typed and C3 A9 converted, and a character the locale lacks is malformed.
void PrintDemoTest::latin1LocaleSendsItsOwnBytes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("paper");
    QTest::newRow("No convert") << 0 << QStringLiteral("caf\u00E9") << QByteArray("caf\xE9");
    QTest::newRow("Native->UTF8") << 1 << QStringLiteral("caf\u00E9") << QByteArray("caf\xC3\xA9");
    // An empty paper marks the row that must be refused.
    QTest::newRow("euro sign has no Latin-1 form")
        << 1 << QStringLiteral("5 \u20AC") << QByteArray();
}

void PrintDemoTest::latin1LocaleSendsItsOwnBytes() {
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(QByteArray, paper);
    QString why;
    const QString locale = latin1_locale(why);
    if (locale.isEmpty()) {
        QSKIP(qPrintable(why));
    }
    // Copied into a string because the next setlocale() call may overwrite the text the pointer
    // refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    QVERIFY(std::setlocale(LC_ALL, locale.toLatin1().constData()) != nullptr);
    page().row(0).data->setPlainText(text);
    page().row(0).modes[static_cast<size_t>(mode)]->setChecked(true);
    QTest::mouseClick(page().printButton(), Qt::LeftButton);
    // Restored before the first comparison, since a failing QCOMPARE returns from the function and
    // would leave later tests in Latin-1.
    std::setlocale(LC_ALL, previous.c_str());

    const std::vector<uint8_t> printed = fixture_->sim().paper();
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(printed.data()),
                        static_cast<qsizetype>(printed.size())),
             paper);
    // Empty paper alone could also mean a failed print; the box and the silent wire show that the
    // text was refused.
    if (paper.isEmpty()) {
        QCOMPARE(fixture_->dialogs.texts(), QStringList{QStringLiteral("input char format error")});
        QCOMPARE(wire_hex(fixture_->sim()), QString());
    }
}

QTEST_MAIN(PrintDemoTest)
#include "print_demo_test.moc"
