// The MSR Demo page against the simulated printer: the counters at first, a swipe queued through
// the simulator's command input reaching the boxes and counters, the page that cannot be left or
// closed while reading, and Stop that waits for the current read with the window answering.
#include <unistd.h>

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>

#include "pages/msr_demo_page.h"
#include "pages/print_demo_page.h"
#include "pages/setting_page.h"
#include "printer_sim.h"
#include "serial/com_port.h"
#include "shell/exchange.h"
#include "shell/property_sheet.h"
#include "window_fixture.h"

using namespace k40;
using namespace k40::gui;
using k40::test::WindowFixture;

namespace {

constexpr const char* kTrack1 = "%B4111111111111111^DOE/JOHN^2512101?";
constexpr const char* kTrack2 = ";4111111111111111=2512101?";

}  // namespace

class MsrDemoTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void countersShowZeroAndTheHiddenRowStaysHidden();
    void swipeReachesBoxesAndCountersAndStopWaitsForTheRead();
    void startNeedsAnOpenPort();
    void lostLineEndsReadingAndClosesThePort();

  private:
    MsrDemoPage& page() { return fixture_->window().msrPage(); }
    QStringList counters() const;
    int cardReads();
    void command(const QByteArray& line);
    void stopWithSwipeDuringTheWait();

    std::unique_ptr<WindowFixture> fixture_;
    int pipe_[2] = {-1, -1};
};

// The window reads the simulator's commands from a pipe, as it reads its standard input.
void MsrDemoTest::init() {
    QVERIFY(::pipe(pipe_) == 0);
    fixture_ = std::make_unique<WindowFixture>();
    WindowOptions options = WindowFixture::simulated();
    options.simCommandFd = pipe_[0];
    fixture_->start(options);
    QVERIFY(fixture_->showPage(page()));
}

void MsrDemoTest::cleanup() {
    if (page().reading()) {  // a failed test: let the waiting read end at once
        fixture_->sim().queueSwipe(sim::Swipe{});
    }
    fixture_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

QStringList MsrDemoTest::counters() const {
    QStringList values;
    for (int c = MsrDemoPage::Requests; c <= MsrDemoPage::NoResponse; ++c) {
        values << fixture_->window()
                      .msrPage()
                      .counterLabel(static_cast<MsrDemoPage::Counter>(c))
                      ->text();
    }
    return values;
}

int MsrDemoTest::cardReads() {
    int reads = 0;
    for (const sim::Request& request : fixture_->sim().requests()) {
        reads += request.isFrame && request.command == 'H' ? 1 : 0;
    }
    return reads;
}

void MsrDemoTest::command(const QByteArray& line) {
    QCOMPARE(::write(pipe_[1], line.constData(), static_cast<size_t>(line.size())),
             static_cast<ssize_t>(line.size()));
}

// Stop while the printer waits for a card: the wait cursor and the seconds left show while the
// window answers; a card swiped meanwhile ends the read, and then the reader.
void MsrDemoTest::stopWithSwipeDuringTheWait() {
    QString shownDuringWait;
    bool cursorDuringWait = false;
    bool stopEnabledDuringWait = true;
    QTimer swipeLater;
    swipeLater.setSingleShot(true);
    connect(&swipeLater, &QTimer::timeout, [&] {
        shownDuringWait = page().statusLine()->text();
        stopEnabledDuringWait = page().stopButton()->isEnabled();
        cursorDuringWait = QApplication::overrideCursor() != nullptr &&
                           QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        QVERIFY(exchange_running());
        fixture_->sim().queueSwipe(sim::Swipe{{std::string("LAST"), {}, {}}, false});
    });
    swipeLater.start(300);
    QTest::mouseClick(page().stopButton(), Qt::LeftButton);
    QVERIFY(!swipeLater.isActive());
    QVERIFY(cursorDuringWait);
    QVERIFY(!stopEnabledDuringWait);  // a click on it would be dropped
    QVERIFY2(shownDuringWait.startsWith(
                 QStringLiteral("Waiting for the printer to end the current card read: ")),
             qPrintable(shownDuringWait));
    const int left = shownDuringWait.section(QLatin1Char(' '), -5, -5).toInt();
    QVERIFY2(left > 50 && left <= 58, qPrintable(shownDuringWait));
    QVERIFY(!page().reading());
    QVERIFY(page().startButton()->isEnabled());
    QVERIFY(!page().stopButton()->isEnabled());
    QCOMPARE(page().statusLine()->text(), QString());
}

void MsrDemoTest::countersShowZeroAndTheHiddenRowStaysHidden() {
    QCOMPARE(counters(), QStringList(8, QStringLiteral("0")));
    QVERIFY(page().startButton()->isEnabled());
    QVERIFY(!page().stopButton()->isEnabled());
    QVERIFY(!page().counterLabel(MsrDemoPage::NoResponse)->isVisible());
    QVERIFY(page().counterLabel(MsrDemoPage::Timeouts)->isVisible());
    QStringList captions;
    for (QLabel* label : page().findChildren<QLabel*>()) {
        if (label->buddy() != nullptr && label->isVisible()) {
            captions << label->text();
        }
    }
    for (const char* caption :
         {"Track 1:", "Track 2:", "Track 3:", "Number of requests for MSR card data:",
          "Number of acknowledged card swipes:", "3 Tracks:", "2 Tracks:", "1 Track:", "0 Tracks:",
          "Timeouts:"}) {
        QVERIFY2(captions.contains(QLatin1String(caption)), caption);
    }
    QVERIFY(!captions.contains(QStringLiteral("Not Respond Times:")));
}

void MsrDemoTest::swipeReachesBoxesAndCountersAndStopWaitsForTheRead() {
    PropertySheet& sheet = fixture_->window().sheet();
    QTest::mouseClick(page().startButton(), Qt::LeftButton);
    QVERIFY(page().reading());
    QVERIFY(!page().startButton()->isEnabled());
    QVERIFY(page().stopButton()->isEnabled());

    command(QByteArray("swipe ") + kTrack1 + "|" + kTrack2 + "|\n");
    QTRY_COMPARE(page().trackBox(0)->toPlainText(), QString::fromLatin1(kTrack1));
    QCOMPARE(page().trackBox(1)->toPlainText(), QString::fromLatin1(kTrack2));
    QCOMPARE(page().trackBox(2)->toPlainText(), QString());
    // The requests may already count the next read, which begins as soon as this one ends.
    QTRY_COMPARE(counters().mid(1), (QStringList{"1", "0", "1", "0", "0", "0", "0"}));
    QVERIFY(counters()[0] == QStringLiteral("1") || counters()[0] == QStringLiteral("2"));

    // Neither another tab nor closing the window while the reader runs.
    sheet.tabs()->setCurrentIndex(0);
    QCOMPARE(sheet.tabs()->currentWidget(), &page());
    QVERIFY(!sheet.close());
    QVERIFY(sheet.isVisible());
    QCOMPARE(fixture_->dialogs.texts(),
             (QStringList{"Msr read not stop yet!", "Msr read not stop yet!"}));

    QTRY_COMPARE(cardReads(), 2);  // the next read waits for a card
    stopWithSwipeDuringTheWait();
    QTRY_COMPARE(page().trackBox(0)->toPlainText(), QStringLiteral("LAST"));
    QCOMPARE(counters(), (QStringList{"2", "2", "0", "1", "1", "0", "0", "0"}));
    QVERIFY(fixture_->showPage(fixture_->window().settingPage()));

    // A new run counts from 0 and keeps the tracks until its first read.
    QVERIFY(fixture_->showPage(page()));
    QTest::mouseClick(page().startButton(), Qt::LeftButton);
    QCOMPARE(counters(), QStringList(8, QStringLiteral("0")));
    QCOMPARE(page().trackBox(0)->toPlainText(), QStringLiteral("LAST"));
    QTRY_COMPARE(cardReads(), 3);
    stopWithSwipeDuringTheWait();
}

void MsrDemoTest::startNeedsAnOpenPort() {
    SettingPage& setting = fixture_->window().settingPage();
    QVERIFY(fixture_->showPage(setting));
    QTest::mouseClick(setting.closeButton(), Qt::LeftButton);
    QVERIFY(fixture_->showPage(page()));
    QVERIFY(!page().startButton()->isEnabled());
    QVERIFY(fixture_->showPage(setting));
    QTest::mouseClick(setting.openButton(), Qt::LeftButton);
    QVERIFY(fixture_->showPage(page()));
    QVERIFY(page().startButton()->isEnabled());
}

// The printer's line goes while the loop waits for a card: the loop ends at once, the page says
// why (no box), the port is closed on every page and the window goes on answering.
void MsrDemoTest::lostLineEndsReadingAndClosesThePort() {
    QTest::mouseClick(page().startButton(), Qt::LeftButton);
    QTRY_COMPARE(cardReads(), 1);
    int turns = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(1);
    command("hangup\n");
    QTRY_VERIFY_WITH_TIMEOUT(!page().reading(), 30000);
    QVERIFY2(
        page().statusLine()->text().startsWith(QStringLiteral("The printer's line was lost: ")),
        qPrintable(page().statusLine()->text()));
    QCOMPARE(serial::sharedPort.load(), serial::INVALID_PORT);
    QVERIFY(!page().startButton()->isEnabled());
    QVERIFY(!page().stopButton()->isEnabled());
    QVERIFY(fixture_->dialogs.boxes.isEmpty());
    QCOMPARE(counters()[0], QStringLiteral("1"));  // no further cycle
    const int before = turns;
    QTRY_VERIFY(turns > before + 2);
    QVERIFY(fixture_->showPage(fixture_->window().printPage()));
    QCOMPARE(fixture_->window().printPage().portLabel()->text(),
             QStringLiteral("No port is open!"));
    QVERIFY(fixture_->showPage(fixture_->window().settingPage()));
    QVERIFY(fixture_->window().settingPage().openButton()->isEnabled());
}

QTEST_MAIN(MsrDemoTest)
#include "msr_demo_test.moc"
