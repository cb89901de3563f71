// The IMG_CMD page against the simulated printer: the command text of a fixture picture and its
// preview, double size, the margin field as the page reads it, and Print with what goes on the
// wire and the messages.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <memory>
#include <string>

#include "imaging/bmp_reader.h"
#include "pages/img_cmd_page.h"
#include "pages/img_res_page.h"
#include "pictures.h"
#include "printer_sim.h"
#include "serial/com_port.h"
#include "shell/exchange.h"
#include "shell/message_sink.h"
#include "shell/port_status.h"
#include "shell/property_sheet.h"
#include "widgets/command_text_view.h"
#include "widgets/paper_preview.h"
#include "window_fixture.h"

using namespace k40;
using namespace k40::gui;
using k40::test::WindowFixture;
using k40::test::wire_hex;

namespace {

const QString kInvalidMargin = QStringLiteral("LeftMargin not valid");

QString picture() {
    return WindowFixture::dataPath(QStringLiteral("bmp/pic16x2.bmp"));
}

// The bytes the command text shows, in order (the "part" separator lines carry none).
QByteArray text_bytes(const QString& text) {
    QByteArray bytes;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("part "))) {
            continue;
        }
        for (const QString& item : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            bytes.append(static_cast<char>(item.toInt(nullptr, 16)));
        }
    }
    return bytes;
}

// Dot x of row y on the paper is the picture's pixel x - margin, read by the BMP reader.
bool picture_dot(const imaging::BmpImage& image, int x, int y, int margin) {
    const int column = x - margin;
    imaging::PixelColor color{};
    return column >= 0 && column < image.width &&
           imaging::image_get_pixel(image, y, column, color) == 0 && imaging::is_black_dot(color);
}

// A 4-bit picture 384 dots wide and @p rows tall with a two-entry colour table (so that every
// pixel must be checked), one black dot a row on a diagonal: row r has it at column r % 384.
QByteArray tall_picture(int32_t rows) {
    const int32_t stride = 384 / 2;
    const std::string bmp = test::indexed_bmp_header(384, rows, stride, 4, 0x000000, 0xFFFFFF);
    const QByteArray header(bmp.data(), static_cast<qsizetype>(bmp.size()));
    const int64_t size = header.size() + int64_t{stride} * rows;
    QByteArray file = header;
    file.reserve(static_cast<qsizetype>(size));
    QByteArray row(stride, '\x11');  // index 1: white
    for (int32_t stored = 0; stored < rows; ++stored) {
        const int32_t column = (rows - 1 - stored) % 384;  // the bottom row comes first
        QByteArray line = row;
        line[column / 2] = static_cast<char>(column % 2 == 0 ? 0x01 : 0x10);
        file += line;
    }
    return file;
}

void reset_peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

class ImageCommandTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void browseShowsTheCommandsAndThePreview();
    void doubleSizeSwitchesTheMode();
    void marginField_data();
    void marginField();
    void negativeMarginPrintsShiftedAsPreviewed();
    void printSendsTheCommandsShown();
    void lostLineEndsThePrintWithItsReason();
    void printMessages();
    void textGetsHalfTheWidthAndPreviewANote();
    void printSaysHowLongItMayWait();
    void browseStartsInTheLastFolder();
    void tallPictureKeepsTheWindowTurningInBoundedMemory();
    void stopEndsTheReading();
    void pictureOverTheLimitIsRefusedUnread();
    void longPrintIsAskedAndStopEndsItWithEot();
    void commandTextReadsThroughTheAccessibleTextInterface();

  private:
    ImgCmdPage& page() { return fixture_->window().imageCommandPage(); }
    void browse(const QString& file);
    void expectPreviewShowsPicture(int margin);
    std::unique_ptr<WindowFixture> fixture_;
    std::unique_ptr<GuiMessageSink> sink_;
};

void ImageCommandTest::init() {
    fixture_ = std::make_unique<WindowFixture>();
    sink_ = std::make_unique<GuiMessageSink>(fixture_->dialogs);
    fixture_->start();
    QVERIFY(fixture_->showPage(page()));
    fixture_->sim().clearLogs();
}

void ImageCommandTest::cleanup() {
    sink_.reset();
    fixture_.reset();
}

void ImageCommandTest::browse(const QString& file) {
    fixture_->dialogs.filesToOpen.push_back({file});
    QTest::mouseClick(page().browseButton(), Qt::LeftButton);
}

void ImageCommandTest::expectPreviewShowsPicture(int margin) {
    imaging::BmpImage image;
    QCOMPARE(imaging::image_load_file(image, picture().toLocal8Bit().constData()), 0);
    const QImage& dots = page().preview()->dots();
    QCOMPARE(dots.size(), QSize(384, image.height));
    for (int y = 0; y < dots.height(); ++y) {
        for (int x = 0; x < dots.width(); ++x) {
            QCOMPARE(qGray(dots.pixel(x, y)) == 0, picture_dot(image, x, y, margin));
        }
    }
}

void ImageCommandTest::browseShowsTheCommandsAndThePreview() {
    browse(picture());
    QCOMPARE(fixture_->dialogs.filters, QStringList{QStringLiteral("BMP Files (*.bmp)|*.bmp||")});
    QCOMPARE(page().fileNameEdit()->text(), picture());
    QFile golden(WindowFixture::dataPath(QStringLiteral("imaging/pic16x2_commands.txt")));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    QCOMPARE(page().commandText()->toPlainText(),
             QString::fromLatin1(golden.readAll())
                 .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    expectPreviewShowsPicture(0);
    // The lines can be selected and copied as text.
    page().commandText()->setFocus();
    QTest::keyClick(page().commandText(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(page().commandText(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), page().commandText()->toPlainText());
    QTest::keyClick(page().commandText(), Qt::Key_Home);
    QTest::keyClick(page().commandText(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(page().commandText(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), page().commandText()->line(0) + QLatin1Char('\n') +
                                                    page().commandText()->line(1) +
                                                    QLatin1Char('\n'));
    const QSize normal = page().preview()->size();
    page().zoomBox()->setCurrentIndex(1);
    QCOMPARE(page().preview()->zoom(), 2);
    QVERIFY(page().preview()->width() > normal.width() * 19 / 10);
    QVERIFY(fixture_->dialogs.boxes.isEmpty());
}

void ImageCommandTest::doubleSizeSwitchesTheMode() {
    const QString wide = WindowFixture::dataPath(QStringLiteral("bmp/w400x2.bmp"));
    browse(wide);
    const auto rows = [this] {
        return page().commandText()->toPlainText().split(QLatin1Char('\n')).mid(1);
    };
    QVERIFY(rows()[0].startsWith(QStringLiteral("1B 58 31 30 02")));  // 48 bytes a row
    QTest::mouseClick(page().doubleSizeBox(), Qt::LeftButton);
    QVERIFY(rows()[0].startsWith(QStringLiteral("1B 58 34 18 02")));  // 24 bytes a row
    QCOMPARE(rows()[1].split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), 24);
    QTest::mouseClick(page().doubleSizeBox(), Qt::LeftButton);
    QVERIFY(rows()[0].startsWith(QStringLiteral("1B 58 31 30 02")));
}

void ImageCommandTest::marginField_data() {
    QTest::addColumn<bool>("doubleSize");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");  // the field after Refresh Command
    QTest::addColumn<bool>("commands");
    QTest::addColumn<bool>("refused");
    QTest::newRow("383") << false << "383"
                         << "383" << true << false;
    QTest::newRow("384") << false << "384"
                         << "384" << false << false;
    QTest::newRow("191 double") << true << "191"
                                << "191" << true << false;
    QTest::newRow("192 double") << true << "192"
                                << "192" << false << false;
    QTest::newRow("12abc is 12") << false << "12abc"
                                 << "12" << true << false;
    QTest::newRow("-5") << false << "-5"
                        << "-5" << false << false;
    QTest::newRow("not a number") << false << "abc"
                                  << "7" << true << true;
    QTest::newRow("empty") << false << ""
                           << "7" << true << true;
}

// A field that does not start with a number keeps the previous margin (7 here) and the refresh
// goes on with it.
void ImageCommandTest::marginField() {
    QFETCH(bool, doubleSize);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, commands);
    QFETCH(bool, refused);
    page().fileNameEdit()->setText(picture());
    page().marginEdit()->setText(QStringLiteral("7"));
    QTest::mouseClick(page().refreshButton(), Qt::LeftButton);
    page().doubleSizeBox()->setChecked(doubleSize);
    page().marginEdit()->setText(typed);
    QTest::mouseClick(page().refreshButton(), Qt::LeftButton);

    QCOMPARE(page().marginEdit()->text(), shown);
    const QString text = page().commandText()->toPlainText();
    QCOMPARE(text.startsWith(QStringLiteral("part ")), commands);
    QCOMPARE(text.contains(kInvalidMargin), !commands);
    QCOMPARE(
        fixture_->dialogs.texts(),
        refused ? QStringList{QStringLiteral("Please enter a positive integer.")} : QStringList());
    if (refused) {
        QCOMPARE(fixture_->window().sheet().focusWidget(), page().marginEdit());
    }
}

// "-5" shows the margin line in the text, but Print shifts the picture 5 dots to the left, as the
// preview shows.
void ImageCommandTest::negativeMarginPrintsShiftedAsPreviewed() {
    page().fileNameEdit()->setText(picture());
    page().marginEdit()->setText(QStringLiteral("-5"));
    QTest::mouseClick(page().refreshButton(), Qt::LeftButton);
    QCOMPARE(page().margin(), -5);
    expectPreviewShowsPicture(-5);
    QTest::mouseClick(page().printButton(), Qt::LeftButton);
    const std::vector<uint8_t> paper = fixture_->sim().paper();
    // 16 - 5 = 11 dots: 2 bytes a row; the first row's 8 black dots lose 5.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(paper.data()),
                        static_cast<qsizetype>(paper.size()))
                 .toHex(' ')
                 .toUpper(),
             QByteArray("1B 58 31 02 02 E0 00 55 40"));
    QVERIFY(fixture_->dialogs.boxes.isEmpty());
}

void ImageCommandTest::printSendsTheCommandsShown() {
    browse(WindowFixture::dataPath(QStringLiteral("bmp/h130.bmp")));
    fixture_->sim().clearLogs();
    QTest::mouseClick(page().printButton(), Qt::LeftButton);
    const std::vector<uint8_t> paper = fixture_->sim().paper();
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(paper.data()),
                        static_cast<qsizetype>(paper.size())),
             text_bytes(page().commandText()->toPlainText()));
    const QString wire = wire_hex(fixture_->sim());
    QVERIFY(wire.startsWith(QStringLiteral("C0 05 C1 C0 44 30")));
    QVERIFY(wire.endsWith(QStringLiteral("C0 04 C1")));
    QCOMPARE(wire.count(QStringLiteral("C0 44 3")), 3);  // one data frame per 64 rows
    QVERIFY(fixture_->dialogs.boxes.isEmpty());
}

// The printer's side hangs up when the first data frame of the picture arrives: one box with the
// print's own failure text and the reason, shown once the wait line has stopped counting; the
// port is closed and the page says so.
void ImageCommandTest::lostLineEndsThePrintWithItsReason() {
    browse(WindowFixture::dataPath(QStringLiteral("bmp/h130.bmp")));
    fixture_->sim().hangUpAt(2);
    QString waitLineUnderBox = QStringLiteral("no box");
    fixture_->dialogs.whileShowing = [&] { waitLineUnderBox = page().waitLine()->text(); };
    QTest::mouseClick(page().printButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.boxes.size(), 1);
    QVERIFY2(fixture_->dialogs.boxes[0].text.startsWith(
                 QStringLiteral("Cannot print text\nThe printer's line was lost: ")),
             qPrintable(fixture_->dialogs.boxes[0].text));
    QCOMPARE(waitLineUnderBox, QString());
    QCOMPARE(serial::sharedPort.load(), serial::INVALID_PORT);
    QCOMPARE(page().portStatus()->label()->text(), QStringLiteral("No port is open!"));
    QVERIFY(!page().printButton()->isEnabled());
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    QTRY_VERIFY(turned);
}

void ImageCommandTest::printMessages() {
    QTest::mouseClick(page().printButton(), Qt::LeftButton);  // no file name
    QCOMPARE(fixture_->dialogs.texts(),
             QStringList{QStringLiteral("Cannot load image\nno file name")});
    // A file over the picture limit (sparse): the reason with the file's name.
    const QString huge = fixture_->writeFile(QStringLiteral("huge.bmp"), QByteArray("BM"));
    QVERIFY(QFile::resize(huge, imaging::kMaxPictureFileBytes + 1));
    page().fileNameEdit()->setText(huge);
    QTest::mouseClick(page().printButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.texts().value(1),
             QStringLiteral("Cannot load image\n%1: larger than 256 MiB (268435456 bytes), the "
                            "largest picture the tool takes")
                 .arg(huge));
    QCOMPARE(wire_hex(fixture_->sim()), QString());

    // The port closed while the page is shown: Print still pressed.
    page().fileNameEdit()->setText(picture());
    const serial::PortHandle port = serial::sharedPort.exchange(serial::INVALID_PORT);
    QTest::mouseClick(page().printButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.boxes.size(), 3);
    QCOMPARE(fixture_->dialogs.boxes[2].text,
             QStringLiteral("The communication port is not open!"));
    QCOMPARE(fixture_->dialogs.boxes[2].title, QStringLiteral("Image"));
    QCOMPARE(fixture_->dialogs.boxes[2].icon, BoxIcon::Information);
    QCOMPARE(wire_hex(fixture_->sim()), QString());
    // Selected again without a port, the page disables Print.
    QVERIFY(fixture_->showPage(fixture_->window().resourcePage()));
    QVERIFY(fixture_->showPage(page()));
    QVERIFY(!page().printButton()->isEnabled());
    serial::sharedPort = port;
}

// At the size the window opens with, the command text is at least as wide as the preview, and
// until a picture is chosen the preview says what it is for.
void ImageCommandTest::textGetsHalfTheWidthAndPreviewANote() {
    QVERIFY(QTest::qWaitForWindowExposed(&fixture_->window().sheet()));
    QVERIFY2(
        page().commandText()->width() * 2 >= page().width(),
        qPrintable(
            QStringLiteral("%1 of %2").arg(page().commandText()->width()).arg(page().width())));
    QCOMPARE(page().preview()->rows(), 0);
    QVERIFY(page().preview()->note().contains(QStringLiteral("Choose a BMP picture")));
    // The note is wrapped to the part of the preview in view, not cut off at its edge.
    const QWidget* view = page().preview()->parentWidget();
    QVERIFY2(
        page().preview()->width() <= view->width(),
        qPrintable(QStringLiteral("%1 in %2").arg(page().preview()->width()).arg(view->width())));
}

// During Print the page says which part is on its way and about how long the rest takes.
void ImageCommandTest::printSaysHowLongItMayWait() {
    browse(picture());
    QString shown;
    QTimer look;
    connect(&look, &QTimer::timeout, [&] {
        if (shown.isEmpty() && page().waitLine()->text().startsWith(QStringLiteral("Printing"))) {
            shown = page().waitLine()->text();
        }
    });
    look.start(5);
    QTest::mouseClick(page().printButton(), Qt::LeftButton);
    look.stop();
    QVERIFY2(QRegularExpression(QStringLiteral("^Printing command 1 of 1: about \\d+ s left\\.$"))
                 .match(shown)
                 .hasMatch(),
             qPrintable(shown));
    QCOMPARE(page().waitLine()->text(), QString());
    QVERIFY(fixture_->dialogs.boxes.isEmpty());
}

// The file dialog starts where the last picture was chosen, also in the next session (the
// settings store keeps it).
void ImageCommandTest::browseStartsInTheLastFolder() {
    browse(picture());
    browse(picture());
    const QString folder = QFileInfo(picture()).absolutePath();
    QCOMPARE(fixture_->dialogs.folders, (QStringList{QString(), folder}));
    std::string stored;
    QVERIFY(fixture_->store.readString("FOLDER_IMG_CMD", stored));
    QCOMPARE(QString::fromStdString(stored), folder);
}

// 300,000 rows: the text (some 45 million characters) is never made whole, the window turns while
// the picture is read and checked, and memory grows by little more than the picture itself.
void ImageCommandTest::tallPictureKeepsTheWindowTurningInBoundedMemory() {
    constexpr int32_t kRows = 300000;
    const QString file = fixture_->writeFile(QStringLiteral("tall.bmp"), tall_picture(kRows));
    const int64_t fileSize = QFileInfo(file).size();
    page().fileNameEdit()->setText(file);
    reset_peak_memory();
    const int64_t before = test::peak_memory();
    int turns = 0;
    QTimer turn;
    connect(&turn, &QTimer::timeout, [&turns] { ++turns; });
    turn.start(0);
    QTest::mouseClick(page().refreshButton(), Qt::LeftButton);
    turn.stop();
    const int64_t grown = test::peak_memory() - before;

    QVERIFY2(turns > 0, "the window did not turn while the picture was read");
    QVERIFY2(grown < fileSize * 3 / 2 + (40 << 20),
             qPrintable(QStringLiteral("memory grew by %1 bytes for a picture of %2 bytes")
                            .arg(grown)
                            .arg(fileSize)));
    QVERIFY(fixture_->dialogs.boxes.isEmpty());
    CommandTextView* text = page().commandText();
    QCOMPARE(text->lineCount(), kRows + 2 * ((kRows + 63) / 64));
    QCOMPARE(text->line(0), QStringLiteral("part ") + QString(97, QLatin1Char('-')));
    QCOMPARE(text->line(1), QStringLiteral("1B 58 31 30 40 "));
    // Row 299,999, the last line: its dot at column 299999 % 384 = 95, bit 0x01 of byte 11.
    QString last = QStringLiteral("00 ").repeated(48);
    last.replace(11 * 3, 2, QStringLiteral("01"));
    QCOMPARE(text->line(text->lineCount() - 1), last);
    QCOMPARE(text->line(text->lineCount() - 33), QStringLiteral("1B 58 31 30 20 "));
    text->scrollToBottom();
    QVERIFY(text->firstVisibleLine() > text->lineCount() - 100);
    QCOMPARE(page().preview()->rows(), kRows);
    const QImage lastRows = page().preview()->dots(kRows - 2, 2);
    QCOMPARE(qGray(lastRows.pixel(95, 1)), 0);
    QCOMPARE(qGray(lastRows.pixel(94, 0)), 0);
    QCOMPARE(qGray(lastRows.pixel(95, 0)), 255);
}

// Stop in the progress box ends the reading: no text, and the preview says so.
void ImageCommandTest::stopEndsTheReading() {
    const QString file = fixture_->writeFile(QStringLiteral("tall.bmp"), tall_picture(300000));
    page().fileNameEdit()->setText(file);
    set_progress_box_delay(0);
    bool stopped = false;
    QTimer press;
    connect(&press, &QTimer::timeout, [&stopped] {
        if (auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) {
            const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
            if (!buttons.isEmpty() && !stopped) {
                buttons.first()->click();
                stopped = true;
            }
        }
    });
    press.start(0);
    QTest::mouseClick(page().refreshButton(), Qt::LeftButton);
    press.stop();
    set_progress_box_delay(400);
    QVERIFY(stopped);
    QCOMPARE(page().commandText()->lineCount(), 0);
    QCOMPARE(page().preview()->note(), QStringLiteral("Stopped: no picture read."));
}

// A file over 256 MiB (sparse here) is refused with its reason before its pixels are read.
void ImageCommandTest::pictureOverTheLimitIsRefusedUnread() {
    const QString file = fixture_->writeFile(QStringLiteral("huge.bmp"), QByteArray("BM"));
    QFile huge(file);
    QVERIFY(huge.open(QIODevice::ReadWrite));
    QVERIFY(huge.resize(imaging::kMaxPictureFileBytes + 1));
    huge.close();
    page().fileNameEdit()->setText(file);
    QTest::mouseClick(page().refreshButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.texts(),
             QStringList{file + QStringLiteral(" is larger than 256 MiB (268435456 bytes), the "
                                               "largest picture the tool takes.")});
    QVERIFY(page().commandText()->line(0).contains(QStringLiteral("nRtn=-23")));
    QCOMPARE(page().preview()->rows(), 0);
}

// A print of more than 3 m of paper is asked about first (No sends nothing); Stop in the progress
// box ends it between two commands with EOT. The picture shown is the one printed: not read again.
void ImageCommandTest::longPrintIsAskedAndStopEndsItWithEot() {
    constexpr int32_t kRows = 30000;  // 3.75 m, 469 commands
    page().fileNameEdit()->setText(
        fixture_->writeFile(QStringLiteral("long.bmp"), tall_picture(kRows)));
    QTest::mouseClick(page().refreshButton(), Qt::LeftButton);
    QCOMPARE(page().preview()->rows(), kRows);
    fixture_->sim().clearLogs();
    fixture_->dialogs.answers = {false};
    QTest::mouseClick(page().printButton(), Qt::LeftButton);
    QCOMPARE(fixture_->dialogs.texts(),
             QStringList{QStringLiteral("The picture prints 3.8 m of paper. Print it?")});
    QVERIFY(fixture_->dialogs.boxes[0].question);
    QCOMPARE(wire_hex(fixture_->sim()), QString());

    fixture_->dialogs.answers = {true};
    set_progress_box_delay(0);
    bool stopped = false;
    QTimer press;
    connect(&press, &QTimer::timeout, [&stopped] {
        if (auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) {
            const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
            if (!buttons.isEmpty() && !stopped) {
                buttons.first()->click();
                stopped = true;
            }
        }
    });
    press.start(0);
    QTest::mouseClick(page().printButton(), Qt::LeftButton);
    press.stop();
    set_progress_box_delay(400);
    QVERIFY(stopped);
    const QString wire = wire_hex(fixture_->sim());
    QVERIFY(wire.startsWith(QStringLiteral("C0 05 C1")));
    QVERIFY2(wire.endsWith(QStringLiteral("C0 04 C1")), qPrintable(wire.right(40)));
    QVERIFY(wire.count(QStringLiteral("C0 44 3")) < 469);
    QCOMPARE(fixture_->dialogs.boxes.size(), 3);
    QVERIFY2(QRegularExpression(QStringLiteral("^Print stopped after \\d+ of 469 commands\\.$"))
                 .match(fixture_->dialogs.boxes[2].text)
                 .hasMatch(),
             qPrintable(fixture_->dialogs.boxes[2].text));
    QCOMPARE(page().waitLine()->text(), QString());
}

// Screen readers and automation read the command text through the accessible text interface:
// the text, and the line at the cursor as the user moves it.
void ImageCommandTest::commandTextReadsThroughTheAccessibleTextInterface() {
    browse(WindowFixture::dataPath(QStringLiteral("bmp/h130.bmp")));
    CommandTextView* view = page().commandText();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Command text"));
    QVERIFY(accessible->state().readOnly && accessible->state().multiLine);
    QAccessibleTextInterface* text = accessible->textInterface();
    QVERIFY(text != nullptr);
    const QString whole = view->toPlainText();
    QCOMPARE(text->characterCount(), whole.size());
    QCOMPARE(text->text(0, text->characterCount()), whole);
    QCOMPARE(text->text(110, 130), whole.mid(110, 20));

    // Line 67 is the second command's header.
    view->setCurrentLine(67);
    int start = 0;
    int end = 0;
    QCOMPARE(text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end),
             view->line(67) + QLatin1Char('\n'));
    QVERIFY(view->line(67).startsWith(QStringLiteral("1B 58 31 ")));
    QCOMPARE(whole.mid(start, end - start), view->line(67) + QLatin1Char('\n'));
    QCOMPARE(text->textAfterOffset(start, QAccessible::LineBoundary, &start, &end),
             view->line(68) + QLatin1Char('\n'));
    QCOMPARE(text->textAtOffset(whole.indexOf(view->line(1)) + 4, QAccessible::WordBoundary, &start,
                                &end),
             QStringLiteral("58"));
    const QStringList lines = whole.split(QLatin1Char('\n'));
    const qsizetype line3 = lines[0].size() + lines[1].size() + lines[2].size() + 3;
    text->setCursorPosition(static_cast<int>(line3 + 1));
    QCOMPARE(view->currentLine(), 3);

    view->setFocus();
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(view->currentLine(), 4);
    QCOMPARE(text->cursorPosition(), static_cast<int>(line3 + lines[3].size() + 1));
    QCOMPARE(text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end),
             lines[4] + QLatin1Char('\n'));
}

QTEST_MAIN(ImageCommandTest)
#include "image_command_test.moc"
