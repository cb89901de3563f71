// The Firmware Loader page: the file list and its numbering, the questions and their No paths,
// a two-file download into the simulated flash, and the run that cannot be left or closed.
#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "download/download_thread.h"
#include "download_handlers.h"
#include "pages/firmware_loader_page.h"
#include "printer_sim.h"
#include "serial/com_port.h"
#include "shell/property_sheet.h"
#include "widgets/file_list.h"
#include "window_fixture.h"

using namespace k40;
using namespace k40::gui;
using k40::test::WindowFixture;
using k40::test::wire_hex;

namespace {

// Byte i is the low byte of i * 7 + seed: with seed 1 the bytes start 1, 8, 15, and i = 37 gives 4
// (260 - 256). Different seeds keep two files apart, so an image written to the wrong place is
// noticed.
QByteArray pattern(int size, int seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    }
    return bytes;
}

// Reads the simulated printer's memory directly, not over the line. The QByteArray copies the
// bytes, so the vector may go out of scope.
QByteArray flash(sim::PrinterSim& printer, uint32_t address, int size) {
    const std::vector<uint8_t> bytes =
        sim::read_flash(printer, address, static_cast<uint32_t>(size));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

}  // namespace

// Qt Test calls each private slot as a test, with init() before it and cleanup() after it, so each
// test gets its own window and simulated printer. A slot whose name ends in _data supplies the
// rows for the test of the same name. A new test has to be declared under the private slots or it
// is not run.
class DownloadPageTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void browseNumbersAndDeleteRenumbers();
    void deleteOfSeveralRows();
    void twoFilesReachTheFlash();
    void questionsAnsweredNoSendNothing_data();
    void questionsAnsweredNoSendNothing();
    void emptyListIsNotReady();
    void transferLineCountsFromTheFirstBlock();
    void browseStartsInTheLastFolder();
    void lostLineEndsTheRunAndClosesThePort();
    void cancelWhileTheRunEndsStartsNothing();
    void cancelLeavesTheLinesSayingHowTheRunEnded();
    void refusedBlockSendsTheFileAgainAndSaysSo();
    void rangeOutsideItsRegionSendsNothing();

  private:
    // The reference belongs to the current fixture's window and must not be kept beyond cleanup().
    FirmwareLoaderPage& page() { return fixture_->window().downloadPage(); }
    QStringList numbers() const;
    void browse(const QStringList& files);
    std::unique_ptr<WindowFixture> fixture_;
};

void DownloadPageTest::init() {
    fixture_ = std::make_unique<WindowFixture>();
    fixture_->start();
    // Drops whatever start() put on the wire, so that the logs hold just what the test itself
    // causes.
    fixture_->sim().clearLogs();
}

void DownloadPageTest::cleanup() {
    // The run works in the background and uses the window and the printer, so it has to be over
    // before the fixture is destroyed, also when a test stopped halfway.
    QTRY_VERIFY_WITH_TIMEOUT(!page().downloadRunning(), 60000);
    fixture_.reset();
    // The frame size is a global that several tests change; without this it would carry over into
    // the next one.
    download::frameSize = download::kDefaultFrameSize;
}

QStringList DownloadPageTest::numbers() const {
    QStringList texts;
    FileList* list = fixture_->window().downloadPage().fileList();
    for (int row = 0; row < list->rowCount(); ++row) {
        texts << list->item(row, 0)->text();
    }
    return texts;
}

void DownloadPageTest::browse(const QStringList& files) {
    // The answer must be queued before the click, because the file dialog is answered while the
    // click is being handled.
    fixture_->dialogs.filesToOpen.push_back(files);
    QTest::mouseClick(page().browseButton(), Qt::LeftButton);
}

void DownloadPageTest::browseNumbersAndDeleteRenumbers() {
    browse({QStringLiteral("/f/a.app"), QStringLiteral("/f/b.app"), QStringLiteral("/f/c.app")});
    QCOMPARE(fixture_->dialogs.filters.first(),
             QStringLiteral("All resource file(*.app;*.font;*.pic;*.ap2;*.res)|*.app;*.font;*.pic;"
                            "*.ap2;*.res|All Files (*.*)|*.*||"));
    QCOMPARE(numbers(), (QStringList{"0", "1", "2"}));
    // Picks the middle row, so that a row behind it has to move up and change its number from 2 to
    // 1.
    page().fileList()->selectRow(1);
    QTest::mouseClick(page().deleteButton(), Qt::LeftButton);
    QCOMPARE(numbers(), (QStringList{"0", "1"}));
    QCOMPARE(page().fileList()->fileTexts(),
             (QStringList{QStringLiteral("/f/a.app"), QStringLiteral("/f/c.app")}));
    browse({QStringLiteral("/f/d.app")});
    // Three files had been added before, so the new one gets 3, although the two remaining rows
    // were renumbered to 0 and 1.
    QCOMPARE(numbers(), (QStringList{"0", "1", "3"}));  // the counter goes on
    // Cells are never edited in place.
    QCOMPARE(page().fileList()->editTriggers(), QAbstractItemView::NoEditTriggers);
}

void DownloadPageTest::deleteOfSeveralRows() {
    browse({QStringLiteral("/f/a.app"), QStringLiteral("/f/b.app"), QStringLiteral("/f/c.app")});
    FileList* list = page().fileList();
    // In this mode a second selectRow() adds to the selection; otherwise it could replace the
    // first.
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    list->selectRow(0);
    list->selectRow(2);
    // The chosen rows are not adjacent. Removing row 0 shifts the last file from row 2 to row 1,
    // so a deletion that went on with the old row numbers would miss it.
    QTest::mouseClick(page().deleteButton(), Qt::LeftButton);
    QCOMPARE(list->fileTexts(), QStringList{QStringLiteral("/f/b.app")});
    QCOMPARE(numbers(), QStringList{"0"});
}

void DownloadPageTest::twoFilesReachTheFlash() {
    const QByteArray app = pattern(5000, 1);
    const QByteArray font = pattern(3000, 2);
    browse({fixture_->writeFile(QStringLiteral("K40.app"), app),
            fixture_->writeFile(QStringLiteral("font.fon"), font)});
    QVERIFY(page().downloadButton()->isEnabled());
    QTest::mouseClick(page().downloadButton(), Qt::LeftButton);
    QVERIFY(page().downloadRunning());
    // The button's text carries a mnemonic mark, which is removed before comparing.
    QTRY_COMPARE(page().downloadButton()->text().remove(QLatin1Char('&')),
                 QStringLiteral("Cancel"));
    QVERIFY(!page().browseButton()->isEnabled());

    // The run cannot be left or closed.
    PropertySheet& sheet = fixture_->window().sheet();
    // The sheet must return to tab 0 and complain. Together with the refused close() below, that
    // makes the two equal messages.
    sheet.tabs()->setCurrentIndex(1);
    QCOMPARE(sheet.tabs()->currentIndex(), 0);
    QVERIFY(!sheet.close());
    QCOMPARE(fixture_->dialogs.texts(), (QStringList{QStringLiteral("Download not stop yet!"),
                                                     QStringLiteral("Download not stop yet!")}));
    // Shows the bar moving during the run, before the check at the end finds it full.
    QTRY_VERIFY_WITH_TIMEOUT(page().progressBar()->value() > 0, 20000);

    QTRY_VERIFY_WITH_TIMEOUT(!page().downloadRunning(), 60000);
    // Looks at the last message because the two refusals from above are still in the list.
    QCOMPARE(fixture_->dialogs.texts().last(), QStringLiteral("Downloading is successful!"));
    QCOMPARE(fixture_->dialogs.boxes.last().title, QStringLiteral("Firmware Loader!"));
    QCOMPARE(page().statusLine()->text(), QStringLiteral("All downloading is successful!"));
    QCOMPARE(page().downloadButton()->text().remove(QLatin1Char('&')), QStringLiteral("Download"));
    QVERIFY(page().browseButton()->isEnabled());
    // The bar stays full at the end, and the line gives the last file's figures.
    QCOMPARE(page().progressBar()->value(), page().progressBar()->maximum());
    // The total is 3008 although the font file has 3000 bytes, so the line's figures are not
    // simply the file's size.
    QVERIFY2(page().transferLine()->text().startsWith(QStringLiteral("3008 of 3008 bytes, ")),
             qPrintable(page().transferLine()->text()));
    // The two files land at different addresses, chosen without any input from the test. Only as
    // many bytes as the file has are compared.
    QCOMPARE(flash(fixture_->sim(), 0x80008000, app.size()), app);
    QCOMPARE(flash(fixture_->sim(), 0x80030000, font.size()), font);
    // Once the run is over, the tab change that was refused before must work.
    sheet.tabs()->setCurrentIndex(1);
    QCOMPARE(sheet.tabs()->currentIndex(), 1);
}

void DownloadPageTest::questionsAnsweredNoSendNothing_data() {
    QTest::addColumn<int>("frameSize");
    QTest::addColumn<int>("picSize");
    QTest::addColumn<QString>("question");
    // One byte over the limit of 3500; the 16-byte picture is small enough not to raise the other
    // question.
    QTest::newRow("frame size over 3500")
        << 3501 << 16
        << QStringLiteral(
               "Warning: 'Maximum frame size' setting more than 3500, if download by "
               "BlueTooth, it bejond its capacity, Continue?");
    // 3500 itself is still allowed, so just the picture's question appears. The size is 65536 plus
    // one: in an area that starts at 0x801E0000, the last of 65537 bytes lies at 0x801F0000.
    QTest::newRow("picture reaching the bootloader section")
        << 3500 << 65537
        << QStringLiteral(
               "Warning: Bootloader version(Not SW ver printed in SelfTest)<=1.0.6(those "
               "cannot do BlueTooth download)\nupdate last section of flash may cause "
               "Bootloader crash,\nso be sure your bootloader version is correct to do "
               "this operation, Continue?");
}

void DownloadPageTest::questionsAnsweredNoSendNothing() {
    QFETCH(int, frameSize);
    QFETCH(int, picSize);
    QFETCH(QString, question);
    download::frameSize = frameSize;
    browse({fixture_->writeFile(QStringLiteral("logo.pic"), pattern(picSize, 3))});
    // One answer, No, for the single question that the row should raise.
    fixture_->dialogs.answers = {false};
    QTest::mouseClick(page().downloadButton(), Qt::LeftButton);
    // Comparing the whole list also proves that no further message follows the refusal.
    QCOMPARE(fixture_->dialogs.texts(), QStringList{question});
    QVERIFY(fixture_->dialogs.boxes[0].question);
    QCOMPARE(fixture_->dialogs.boxes[0].icon, BoxIcon::Warning);
    QVERIFY(!page().downloadRunning());
    // The log was emptied in init(), so an empty string means that the click sent nothing at all.
    QCOMPARE(wire_hex(fixture_->sim()), QString());
}

void DownloadPageTest::emptyListIsNotReady() {
    QTest::mouseClick(page().downloadButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.texts(), QStringList{QStringLiteral("download file not ready")});
    QVERIFY(!page().downloadRunning());
}

// The run's reports as the worker makes them, on a clock the test moves: 15 s of erase wait,
// then 8 KiB a second. The line says "Erasing flash" meanwhile, never counts the wait as
// transfer time, and reads for screen readers as it shows.
void DownloadPageTest::transferLineCountsFromTheFirstBlock() {
    int64_t now = 0;
    // The page takes its time from this variable, in milliseconds, so the test moves the clock by
    // adding to it and needs no real waiting.
    page().setTransferClock([&now] { return now; });
    const std::string file = "/f/K40.app";
    // The reports are called directly, without a worker thread, so their order and times are
    // exact.
    page().fileProgress(0, file, 0, 65536);
    now += 100;
    page().setStatus("Erasing Flash...!");
    page().phaseChanged(download::DownloadPhase::Erasing);
    now += 15000;
    // A repeated status during the wait must not disturb the transfer line.
    page().setStatus("Erasing Flash...!");
    QCOMPARE(page().transferLine()->text(), QStringLiteral("Erasing flash"));
    page().setStatus("Downloading file ...");
    page().phaseChanged(download::DownloadPhase::SendingBlocks);
    // From the first block on, 49152 bytes in 6 s are 8192 a second, shown as 8.0 KB/s, and the
    // remaining 16384 take 2 s. If the 15.1 s before were counted too, the rate would be about 2.3
    // KB/s.
    now += 6000;
    page().fileProgress(0, file, 49152, 65536);
    const QString line = QStringLiteral("49152 of 65536 bytes, 8.0 KB/s, 2 s left");
    QCOMPARE(page().transferLine()->text(), line);
    QCOMPARE(QAccessible::queryAccessibleInterface(page().transferLine())->text(QAccessible::Name),
             line);
    page().setProgressRange(18);
    // One past the range of 18. Neither this nor the reset to 0 further down may show at the end,
    // where the bar is expected to stand at 18.
    page().setProgressPos(19);
    now += 2000;
    // The last 16384 bytes took 2 s, so the whole file took 6 + 2 = 8 s at an unchanged rate.
    page().fileProgress(0, file, 65536, 65536);
    page().setProgressPos(0);
    page().fileFinished(0, file, 0, 65536);
    QCOMPARE(page().transferLine()->text(),
             QStringLiteral("65536 of 65536 bytes, 8.0 KB/s, done in 8 s"));
    QCOMPARE(page().progressBar()->value(), 18);
}

// The file dialog starts where files were last chosen on this page; cancelling changes nothing.
void DownloadPageTest::browseStartsInTheLastFolder() {
    browse({QStringLiteral("/firmware/K40.app"), QStringLiteral("/firmware/font.fon")});
    // An empty list stands for a cancelled dialog.
    browse({});
    browse({QStringLiteral("/other/K40.app")});
    browse({});
    // One entry for each dialog: the first has no folder yet, the second starts in /firmware, the
    // third still does because the second was cancelled, and the fourth starts in the folder of
    // the third.
    QCOMPARE(fixture_->dialogs.folders,
             (QStringList{QString(), QStringLiteral("/firmware"), QStringLiteral("/firmware"),
                          QStringLiteral("/other")}));
}

// The printer's side hangs up at the second block (requests: ENQ, mode switch, erase, blocks).
void DownloadPageTest::lostLineEndsTheRunAndClosesThePort() {
    browse({fixture_->writeFile(QStringLiteral("K40.app"), pattern(5000, 3))});
    // Counted in requests: ENQ is 1, the mode switch 2, the erase 3 and the first block 4, so 5 is
    // the second block.
    fixture_->sim().hangUpAt(5);
    int turns = 0;
    QTimer ticker;
    // Counts timer ticks to show that the event loop is alive.
    connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(1);
    QTest::mouseClick(page().downloadButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page().downloadRunning(), 60000);
    QVERIFY(fixture_->sim().hungUp());
    // One box for the whole failure, with the reason for the lost line inside it and not in a
    // second message.
    QCOMPARE(fixture_->dialogs.boxes.size(), 1);
    const QString text = fixture_->dialogs.boxes[0].text;
    QVERIFY2(text.startsWith(
                 QStringLiteral("Update flash error or canceled!\nThe printer's line was lost: ")),
             qPrintable(text));
    // The status line says how the run ended, the transfer line how far the file got.
    QCOMPARE(page().statusLine()->text(),
             QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    QVERIFY2(page().transferLine()->text().startsWith(QStringLiteral("stopped after ")),
             qPrintable(page().transferLine()->text()));
    // The port must be given up as well, so that the rest of the program does not go on using a
    // dead line.
    QCOMPARE(serial::sharedPort.load(), serial::INVALID_PORT);
    QCOMPARE(page().portLabel()->text(), QStringLiteral("No port is open!"));
    QTRY_COMPARE(page().downloadButton()->text(), QStringLiteral("Do&wnload"));
    // The button has its old text back but stays disabled, as there is no port to download
    // through.
    QVERIFY(!page().downloadButton()->isEnabled());
    const int before = turns;
    // The timer must tick at least three more times after the run, so the window still handles
    // events once the line is gone.
    QTRY_VERIFY(turns > before + 2);
}

// Cancel pressed while the run ends: the run is over before its question is answered, and the
// answer starts no second run.
void DownloadPageTest::cancelWhileTheRunEndsStartsNothing() {
    download::frameSize = 4000;                  // every press asks about the frame size first
    sim::set_erase_time(fixture_->sim(), 2000);  // the run is still going at the second press
    browse({fixture_->writeFile(QStringLiteral("K40.app"), pattern(3000, 4))});
    QTest::mouseClick(page().downloadButton(), Qt::LeftButton);
    QVERIFY(page().downloadRunning());
    bool endedWhileAsking = false;
    // Runs while the question is open and holds back its answer until the run is over. qWaitFor()
    // keeps handling events, without which the end of the run could not be noticed.
    fixture_->dialogs.whileAsking = [&] {
        endedWhileAsking = QTest::qWaitFor([this] { return !page().downloadRunning(); }, 60000);
    };
    QTest::mouseClick(page().downloadButton(), Qt::LeftButton);  // reads "Cancel"
    // The hook refers to a local variable, so it is removed as soon as the click has been handled.
    fixture_->dialogs.whileAsking = nullptr;
    QVERIFY(endedWhileAsking);
    QVERIFY(!page().downloadRunning());
    int enqs = 0;
    for (const sim::Request& request : fixture_->sim().requests()) {
        // Counts the bare ENQ bytes (0x05) and leaves out frames. A run opens with an ENQ, so a
        // second run would raise the count.
        enqs += !request.isFrame && request.code == 0x05 ? 1 : 0;
    }
    QCOMPARE(enqs, 1);
    // The first run was not cancelled either: it ended normally and reported that once.
    QCOMPARE(fixture_->dialogs.texts().count(QStringLiteral("Downloading is successful!")), 1);
}

// Cancel during the blocks: once the run is over, neither line still reads as if it went on.
void DownloadPageTest::cancelLeavesTheLinesSayingHowTheRunEnded() {
    // Small frames cut the 60000 bytes into 60 blocks, which leaves time to press Cancel between
    // them.
    download::frameSize = 1000;
    browse({fixture_->writeFile(QStringLiteral("K40.app"), pattern(60000, 5))});
    QTest::mouseClick(page().downloadButton(), Qt::LeftButton);
    // The remaining time appears in the line once blocks are being sent, so the press below falls
    // into the transfer and not into the erase.
    QTRY_VERIFY_WITH_TIMEOUT(page().transferLine()->text().contains(QStringLiteral(" left")),
                             30000);
    QTest::mouseClick(page().downloadButton(), Qt::LeftButton);  // reads "Cancel"
    QTRY_VERIFY_WITH_TIMEOUT(!page().downloadRunning(), 60000);
    QCOMPARE(fixture_->dialogs.texts(),
             QStringList{QStringLiteral("Update flash error or canceled!")});
    QCOMPARE(page().statusLine()->text(), QStringLiteral("Update flash error or canceled!"));
    const QString line = page().transferLine()->text();
    // How far the file got depends on timing, so the number is left open. The anchors make sure
    // that no rate or remaining time is left in the line.
    QVERIFY2(QRegularExpression(QStringLiteral("^stopped after \\d+ of 60000 bytes$"))
                 .match(line)
                 .hasMatch(),
             qPrintable(line));
}

// A block the printer refuses: the status line says the file goes again from its start, and the
// run ends with the image in the flash.
void DownloadPageTest::refusedBlockSendsTheFileAgainAndSaysSo() {
    download::frameSize = 1000;
    const QByteArray app = pattern(2400, 6);  // blocks of 1000, 1000 and 400
    browse({fixture_->writeFile(QStringLiteral("K40.app"), app)});
    // The fault is set before the click and hits the second block, so the first is already in the
    // flash when the file starts again.
    sim::arm_block_fault(fixture_->sim(), sim::Fault::RefuseBlock, 2);
    QTest::mouseClick(page().downloadButton(), Qt::LeftButton);
    // Has to catch the text while the second pass is running, because the end of the run replaces
    // it.
    QTRY_COMPARE_WITH_TIMEOUT(
        page().statusLine()->text(),
        QStringLiteral("block 2 of 3 not confirmed: file sent again from its start, pass 2 of 3"),
        30000);
    QTRY_VERIFY_WITH_TIMEOUT(!page().downloadRunning(), 60000);
    // The retry raises no message of its own; the user sees just the final success.
    QCOMPARE(fixture_->dialogs.texts(), QStringList{QStringLiteral("Downloading is successful!")});
    QCOMPARE(flash(fixture_->sim(), 0x80008000, app.size()), app);
}

// An AP2 header that places its image over the bootloader's code: refused with the file, the
// range and the region, before a byte goes out.
void DownloadPageTest::rangeOutsideItsRegionSendsNothing() {
    // A header of 32 bytes filled with FF, of which the loop below sets the first 12.
    QByteArray file(32, '\xFF');
    // The magic number, the flash address and the length of the image.
    const uint32_t words[3] = {0x55667788, 0x80000000, 64};
    for (int w = 0; w < 3; ++w) {
        for (int b = 0; b < 4; ++b) {
            // Lowest byte first: 0x55667788 is stored as 88 77 66 55.
            file[w * 4 + b] = static_cast<char>(words[w] >> (8 * b));
        }
    }
    file += pattern(64, 7);
    browse({fixture_->writeFile(QStringLiteral("boot.ap2"), file)});
    QTest::mouseClick(page().downloadButton(), Qt::LeftButton);
    // The range includes its last byte: 0x80000000 + 64 - 1 is 0x8000003F.
    QCOMPARE(fixture_->dialogs.texts(),
             QStringList{QStringLiteral(
                 "The flash range of this file is outside its region!\nboot.ap2: flash 0x80000000 "
                 "to 0x8000003F, outside the picture resource area (0x801E0000 to 0x801FFFFF)")});
    QVERIFY(!page().downloadRunning());
    QCOMPARE(wire_hex(fixture_->sim()), QString());
}

// Supplies main() with the application object that the widgets need, and runs the slots of the
// class.
QTEST_MAIN(DownloadPageTest)
#include "download_page_test.moc"
