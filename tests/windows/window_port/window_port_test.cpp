// The whole window on a printer behind a named port, as a technician uses it: the port typed on
// the Setting page (K40_TEST_PORT: COM12 under Wine, linked to k40-printer-sim's pseudo-terminal;
// the pseudo-terminal itself on Linux), then Print Demo, a download and the DUKPT page. wine_tests
// runs it on both systems, each against a simulator of its own, and compares the paper and the
// flash that the simulators leave, and the files the pages without a printer make (a resource file
// from IMG_RES, IMG_CMD's command text), which are written to the working folder it is started in.
// The slots run in order and share one window.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

#include "fake_dialogs.h"
#include "log_folder.h"
#include "pages/dukpt_page.h"
#include "pages/firmware_loader_page.h"
#include "pages/img_cmd_page.h"
#include "pages/img_res_page.h"
#include "pages/print_demo_page.h"
#include "pages/setting_page.h"
#include "serial/com_port.h"
#include "settings_store.h"
#include "shell/device_manager.h"
#include "shell/property_sheet.h"
#include "widgets/command_text_view.h"
#include "widgets/file_list.h"

using namespace k40;
using namespace k40::gui;

class WindowPortTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanupTestCase();

    void eightTabsInOrder();
    void settingPageOpensTheTypedPortAndStoresIt();
    void printDemoSendsLineBreaksAsCrLf();
    void nativeModeConvertsTheSystemCharacterSet();
    void downloadWritesTheFlash();
    void dukptPageShowsTheLogFolderBesideTheWorkingFolder();
    void logFolderInAUnicodeFolderIsStoredAndReadBack();
    void resourcePageGeneratesTheFile();
    void imageCommandPageShowsAndPrintsThePicture();

  private:
    void showPage(QWidget& page);
    QString picture();
    QString unicodeFolder();
    void print(const QString& command, const QString& data, int mode);

    QString port_;
    QTemporaryDir files_;
    QString previousFolder_;
    test::FakeDialogs dialogs_;
    app::SettingsStore store_;
    std::unique_ptr<DeviceManager> manager_;
};

void WindowPortTest::initTestCase() {
    port_ = qEnvironmentVariable("K40_TEST_PORT");
    QVERIFY2(!port_.isEmpty(), "K40_TEST_PORT names the printer's port");
    QVERIFY(files_.isValid());
    // The injection log goes to ../Log: the temporary folder's.
    QVERIFY(QDir().mkpath(files_.filePath(QStringLiteral("run"))));
    previousFolder_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(files_.filePath(QStringLiteral("run"))));
    QCoreApplication::setApplicationName(QStringLiteral("k40-device-manager"));
    manager_ = std::make_unique<DeviceManager>(dialogs_, store_);
    manager_->sheet().show();
    manager_->start(WindowOptions{});  // a first run: nothing stored, no port opened
    QVERIFY(serial::sharedPort.load() == serial::INVALID_PORT);
    QVERIFY(dialogs_.boxes.isEmpty());
}

void WindowPortTest::cleanupTestCase() {
    manager_.reset();
    QDir::setCurrent(previousFolder_);
}

void WindowPortTest::showPage(QWidget& page) {
    QTabWidget* tabs = manager_->sheet().tabs();
    tabs->setCurrentIndex(tabs->indexOf(&page));
    QCOMPARE(tabs->currentWidget(), &page);
}

void WindowPortTest::eightTabsInOrder() {
    QTabWidget* tabs = manager_->sheet().tabs();
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i) {
        captions << tabs->tabText(i);
    }
    QCOMPARE(captions,
             (QStringList{QStringLiteral("Firmware Loader "), QStringLiteral("Print Demo "),
                          QStringLiteral("MSR Demo"), QStringLiteral("IMG_CMD"),
                          QStringLiteral("IMG_RES"), QStringLiteral("DUKPT"),
                          QStringLiteral("Setting"), QStringLiteral("About")}));
    QVERIFY(QTest::qWaitForWindowExposed(&manager_->sheet()));
}

void WindowPortTest::settingPageOpensTheTypedPortAndStoresIt() {
    SettingPage& page = manager_->settingPage();
    showPage(page);
    QVERIFY(page.openButton()->isEnabled());
    page.portBox()->setEditText(port_);
    QTest::mouseClick(page.openButton(), Qt::LeftButton);
    QVERIFY2(dialogs_.boxes.isEmpty(), qPrintable(dialogs_.texts().join(QLatin1Char('\n'))));
    QVERIFY(serial::sharedPort.load() != serial::INVALID_PORT);
    QVERIFY(!page.openButton()->isEnabled());
    QVERIFY(page.closeButton()->isEnabled());

    // Read back as the next start reads it: a COM port by its index, any other by its path.
    app::SettingsStore stored;
    QCOMPARE(stored.open(), app::SettingsStore::OpenResult::Opened);
    const uint32_t number = serial::com_port_number(port_.toStdString());
    int32_t value = 0;
    QVERIFY(stored.readInt("COM", value));
    QCOMPARE(value, number != 0 ? static_cast<int32_t>(number) - 1 : 255);
    std::string device;
    QCOMPARE(stored.readString("DEVICE", device), number == 0);
    for (const auto& [name, expected] :
         {std::pair{"BAUD", 115200}, std::pair{"TIMEOUT", 240}, std::pair{"FRAMESIZE", 3500}}) {
        QVERIFY(stored.readInt(name, value));
        QCOMPARE(value, expected);
    }
#ifdef _WIN32
    // The registry as the tool has always kept it: four REG_DWORD values.
    for (const char* name : {"COM", "BAUD", "TIMEOUT", "FRAMESIZE"}) {
        DWORD data = 0;
        DWORD size = sizeof data;
        QCOMPARE(RegGetValueA(HKEY_CURRENT_USER, "Software\\K40DeviceManager", name,
                              RRF_RT_REG_DWORD, nullptr, &data, &size),
                 static_cast<LONG>(ERROR_SUCCESS));
    }
#endif
}

void WindowPortTest::print(const QString& command, const QString& data, int mode) {
    PrintDemoPage& page = manager_->printPage();
    showPage(page);
    QVERIFY(page.printButton()->isEnabled());
    page.row(0).command->setText(command);
    page.row(0).data->setPlainText(data);
    page.row(0).modes[static_cast<size_t>(mode)]->setChecked(true);
    QTest::mouseClick(page.printButton(), Qt::LeftButton);
    QVERIFY2(dialogs_.boxes.isEmpty(), qPrintable(dialogs_.texts().join(QLatin1Char('\n'))));
}

// The paper gets ESC @ "Hello" CR LF "World": the edit's line break is CR LF on every system.
void WindowPortTest::printDemoSendsLineBreaksAsCrLf() {
    print(QStringLiteral("1B 40"), QStringLiteral("Hello\nWorld"), 0);
}

// "Grüße €" typed in Native->UTF8 mode: the system's character set (the ANSI code page on
// Windows) converted to UTF-8, the same bytes on the paper on every system.
void WindowPortTest::nativeModeConvertsTheSystemCharacterSet() {
    print(QString(), QStringLiteral("Gr\u00FC\u00DFe \u20AC"), 1);
}

// A folder named in accents (in the ANSI code page 1252) and, in it, one in Chinese (outside it).
QString WindowPortTest::unicodeFolder() {
    const QString folder = files_.filePath(QStringLiteral("\u00DCn\u00EFcode/\u4E2D\u6587"));
    if (!QDir(folder).exists()) {
        QDir().mkpath(folder);
    }
    return folder;
}

// A firmware file from a folder named in accents and Chinese, through the Firmware Loader into the
// simulated flash. The list shows the path with the system's separators, and the folder is
// remembered for the next file dialog as it is named.
void WindowPortTest::downloadWritesTheFlash() {
    FirmwareLoaderPage& page = manager_->downloadPage();
    showPage(page);
    QByteArray image(20000, '\0');
    for (int i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>(i * 13 + i / 256);
    }
    const QString path = QDir(unicodeFolder()).filePath(QStringLiteral("fw.app"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(image);
    file.close();
    dialogs_.filesToOpen.push_back({path});
    QTest::mouseClick(page.browseButton(), Qt::LeftButton);
    QCOMPARE(page.fileList()->fileTexts(), QStringList{QDir::toNativeSeparators(path)});
    app::SettingsStore stored;
    QCOMPARE(stored.open(), app::SettingsStore::OpenResult::Opened);
    std::string remembered;
    QVERIFY(stored.readString("FOLDER_FIRMWARE_LOADER", remembered));
    QCOMPARE(QString::fromStdString(remembered), unicodeFolder());
    QVERIFY(page.downloadButton()->isEnabled());
    QTest::mouseClick(page.downloadButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page.downloadRunning(), 120000);
    QCOMPARE(dialogs_.texts(), QStringList{QStringLiteral("Downloading is successful!")});
    QCOMPARE(page.statusLine()->text(), QStringLiteral("All downloading is successful!"));
    dialogs_.boxes.clear();
}

// "..\Log" on Windows, "../Log" elsewhere: shown as the full path of the folder.
void WindowPortTest::dukptPageShowsTheLogFolderBesideTheWorkingFolder() {
    DukptPage& page = manager_->keyPage();
    showPage(page);
    const QString folder = QDir::toNativeSeparators(files_.filePath(QStringLiteral("Log")));
    QCOMPARE(page.logFolderLine()->text(), QStringLiteral("Injection log: ") + folder);
}

// A log folder chosen with Change... in the folder named in accents and Chinese: shown as named,
// stored as named, and read back as named by the next start.
void WindowPortTest::logFolderInAUnicodeFolderIsStoredAndReadBack() {
    DukptPage& page = manager_->keyPage();
    showPage(page);
    const QString folder = unicodeFolder();
    dialogs_.foldersToChoose.push_back(folder);
    QTest::mouseClick(page.logFolderButton(), Qt::LeftButton);
    QVERIFY2(dialogs_.boxes.isEmpty(), qPrintable(dialogs_.texts().join(QLatin1Char('\n'))));
    QCOMPARE(page.logFolderLine()->text(),
             QStringLiteral("Injection log: ") + QDir::toNativeSeparators(folder));
    app::SettingsStore stored;
    QCOMPARE(stored.open(), app::SettingsStore::OpenResult::Opened);
    const app::LogFolderChoice next = app::choose_log_folder("", stored);
    QCOMPARE(QDir(QString::fromStdString(next.folder)).canonicalPath(),
             QDir(folder).canonicalPath());
}

// A small picture, drawn here the same way on every system.
QString WindowPortTest::picture() {
    const QString path = files_.filePath(QStringLiteral("logo.bmp"));
    if (!QFile::exists(path)) {
        QImage image(96, 40, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.fillRect(4, 4, 30, 30, Qt::black);
        painter.fillRect(40, 10, 50, 8, Qt::black);
        painter.end();
        image.save(path, "BMP");
    }
    return path;
}

// Two pictures into a new resource file, written where the test was started (res.ap2).
void WindowPortTest::resourcePageGeneratesTheFile() {
    ImgResPage& page = manager_->resourcePage();
    showPage(page);
    dialogs_.filesToOpen.push_back({picture(), picture()});
    QTest::mouseClick(page.addButton(), Qt::LeftButton);
    page.newButton()->setChecked(true);
    const QString destination = QDir(previousFolder_).filePath(QStringLiteral("res.ap2"));
    page.destinationEdit()->setText(QDir::toNativeSeparators(destination));
    QTest::mouseClick(page.generateButton(), Qt::LeftButton);
    QCOMPARE(dialogs_.texts(), QStringList{QStringLiteral("generate resource file succeed!")});
    QVERIFY(QFile::exists(destination));
    dialogs_.boxes.clear();
}

// The picture's command text, written where the test was started (img-cmd.txt), then printed.
void WindowPortTest::imageCommandPageShowsAndPrintsThePicture() {
    ImgCmdPage& page = manager_->imageCommandPage();
    showPage(page);
    dialogs_.filesToOpen.push_back({picture()});
    QTest::mouseClick(page.browseButton(), Qt::LeftButton);
    const QString text = page.commandText()->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("1B 58 31 ")), qPrintable(text.left(200)));
    QFile file(QDir(previousFolder_).filePath(QStringLiteral("img-cmd.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    QTest::mouseClick(page.printButton(), Qt::LeftButton);
    QVERIFY2(dialogs_.boxes.isEmpty(), qPrintable(dialogs_.texts().join(QLatin1Char('\n'))));
}

QTEST_MAIN(WindowPortTest)
#include "window_port_test.moc"
