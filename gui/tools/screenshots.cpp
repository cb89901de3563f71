// Takes a picture of each page of the window, in a state that shows what the page does, for the
// README. Run it under a display (scripts/screenshots.sh runs it under Xvfb):
//   k40-gui-screenshots OUTPUT_FOLDER [--station]
//       on the built-in simulated printer (Linux); --station: the station window's pictures only
//   k40-gui-screenshots OUTPUT_FOLDER --port PORT --sim-commands FILE
//       on k40-printer-sim behind PORT, whose control commands are read from FILE (a pipe to its
//       standard input); scripts/screenshots-windows.sh runs it so under Wine
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/msr_message_dialog.h"
#include "pages/dukpt_page.h"
#include "pages/firmware_loader_page.h"
#include "pages/img_cmd_page.h"
#include "pages/img_res_page.h"
#include "pages/msr_demo_page.h"
#include "pages/print_demo_page.h"
#include "pages/setting_page.h"
#include "settings_store.h"
#include "shell/answering_dialogs.h"
#include "shell/device_manager.h"
#include "shell/property_sheet.h"
#include "shell/user_dialogs.h"
#include "station/port_tile.h"
#include "station/station_window.h"
#if K40_WITH_SIMULATOR
#include "printer_sim.h"
#endif

namespace {

using namespace k40::gui;

void wait_until(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

bool save(PropertySheet& sheet, int tab, const QString& path) {
    sheet.tabs()->setCurrentIndex(tab);
    wait_until([] { return false; }, 150);
    const bool saved = sheet.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

QString make_file(const QTemporaryDir& dir, const QString& name, int size) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray(size, '\x5A'));
    }
    return path;
}

void fill_print_demo(PrintDemoPage& page) {
    const int init = page.row(0).catalogue->findText(QStringLiteral("Initialize printer"));
    page.row(0).catalogue->setCurrentIndex(init);
    emit page.row(0).catalogue->activated(init);
    page.row(0).data->setPlainText(QStringLiteral("Hello from the K40 Device Manager"));
    const int size = page.row(1).catalogue->findText(QStringLiteral("Select character size"));
    page.row(1).catalogue->setCurrentIndex(size);
    emit page.row(1).catalogue->activated(size);
    page.row(1).command->setText(QStringLiteral("1D 21 11"));
    page.row(1).data->setPlainText(QStringLiteral("TOTAL 12.50"));
}

constexpr const char* kTrack1 = "%B4111111111111111^DOE/JOHN^2512101?";
constexpr const char* kTrack2 = ";4111111111111111=2512101?";

// The printer the pictures are made on: how a card is swiped on it.
struct Printer {
    DeviceManager* manager = nullptr;
    QString commands;  // empty: the built-in simulated printer

    void swipe() const {
        if (commands.isEmpty()) {
#if K40_WITH_SIMULATOR
            manager->simulator()->queueSwipe(
                k40::sim::Swipe{{std::string(kTrack1), std::string(kTrack2), {}}, false});
#endif
            return;
        }
        QFile file(commands);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            file.write(QByteArray("swipe ") + kTrack1 + '|' + kTrack2 + "|\n");
        }
    }
};

bool save_widget(QWidget& widget, const QString& path) {
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// A logo as a BMP: a frame, a filled circle and the letters K40, black on white.
QString make_logo(const QTemporaryDir& dir, const QString& name, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 3));
    painter.drawRect(2, 2, width - 5, height - 5);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QPoint(height / 2 + 4, height / 2), height / 3, height / 3);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(height / 2);
    painter.setFont(font);
    painter.drawText(QRect(height, 0, width - height, height), Qt::AlignCenter,
                     QStringLiteral("K40"));
    painter.end();
    const QString path = dir.filePath(name);
    image.save(path, "BMP");
    return path;
}

// Reading with one swipe shown; then Stop, pictured while it waits for the next read.
bool msr_demo(DeviceManager& manager, const Printer& printer, const QDir& out) {
    MsrDemoPage& page = manager.msrPage();
    manager.sheet().tabs()->setCurrentIndex(2);
    page.startButton()->click();
    printer.swipe();
    wait_until([&] { return page.counterLabel(MsrDemoPage::Acknowledged)->text() == "1"; }, 20000);
    bool ok = save(manager.sheet(), 2, out.filePath(QStringLiteral("msr-demo.png")));
    QTimer::singleShot(800, [&] {
        ok &= save_widget(manager.sheet(), out.filePath(QStringLiteral("msr-demo-stop.png")));
        printer.swipe();
    });
    wait_until([] { return false; }, 300);  // the next read has begun
    page.stopButton()->click();
    return ok;
}

bool image_command(DeviceManager& manager, const QTemporaryDir& files, const QDir& out) {
    ImgCmdPage& page = manager.imageCommandPage();
    // Shown as the file dialog would put it (with '\' on Windows).
    page.fileNameEdit()->setText(shown_path(make_logo(files, QStringLiteral("logo.bmp"), 240, 96)));
    page.marginEdit()->setText(QStringLiteral("40"));
    page.refreshButton()->click();
    return save(manager.sheet(), 3, out.filePath(QStringLiteral("img-cmd.png")));
}

bool image_resource(DeviceManager& manager, const QTemporaryDir& files, const QDir& out) {
    ImgResPage& page = manager.resourcePage();
    page.newButton()->setChecked(true);
    page.destinationEdit()->setText(shown_path(files.filePath(QStringLiteral("logos.ap2"))));
    page.addFiles({make_logo(files, QStringLiteral("logo-small.bmp"), 160, 64),
                   make_logo(files, QStringLiteral("logo-wide.bmp"), 384, 96),
                   make_logo(files, QStringLiteral("logo-tall.bmp"), 120, 120)});
    return save(manager.sheet(), 4, out.filePath(QStringLiteral("img-res.png")));
}

// The ANSI X9.24-1 test BDK with its check values, then injected, enabled and tested: the
// swipe shows in the MSR Message dialog.
bool dukpt(DeviceManager& manager, const Printer& printer, const QDir& out) {
    DukptPage& page = manager.keyPage();
    manager.sheet().tabs()->setCurrentIndex(5);
    page.typeBox()->setCurrentIndex(1);
    page.serialEdit()->setText(QStringLiteral("K40-0001"));
    page.ksnEdit()->setText(QStringLiteral("FFFF9876543210E00000"));
    const QString parts[2] = {QStringLiteral("0123456789ABCDEFFEDCBA9876543210"),
                              QString(32, QLatin1Char('0'))};
    for (int p = 0; p < 2; ++p) {
        page.part(p).key->setText(parts[p]);
        page.part(p).verify->setText(parts[p]);
        page.part(p).ok->click();
    }
    bool ok = save(manager.sheet(), 5, out.filePath(QStringLiteral("dukpt.png")));
    page.injectButton()->click();
    page.enableButton()->click();
    printer.swipe();
    bool shown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<MsrMessageDialog*>(QApplication::activeModalWidget())) {
            watch.stop();
            wait_until([] { return false; }, 150);
            shown = save_widget(*dialog, out.filePath(QStringLiteral("msr-message.png")));
            dialog->accept();
        }
    });
    watch.start(20);
    page.testButton()->click();
    return ok && shown;
}

#if K40_WITH_SIMULATOR
// The station window taking @p count simulated printers through the example job (on a line paced
// at 19200 baud, so that the download shows), the third unplugged during its download: mid-run
// and when done, as "<picture>-running.png" and "<picture>-done.png". @p size: the window's size,
// else its first size.
bool station(DeviceManager& manager, const QDir& out, int count, const QString& picture,
             QSize size = {}) {
    std::vector<std::unique_ptr<k40::sim::PrinterSim>> printers;
    k40::sim::SimOptions options;
    options.paceBaud = 19200;
    manager.openStation();
    StationWindow& window = *manager.station();
    for (int i = 0; i < window.portList()->count(); ++i) {
        window.portList()->item(i)->setCheckState(Qt::Unchecked);  // the earlier run's ports
    }
    for (int i = 0; i < count; ++i) {
        printers.push_back(std::make_unique<k40::sim::PrinterSim>(options));
        std::string error;
        if (!printers.back()->start(error)) {
            return false;
        }
        window.addPort(QString::fromStdString(printers.back()->devicePath()));
    }
    printers[2]->hangUpAt(40);
    // The example job in a folder of its own, its key file private to its owner as the station
    // asks (a clone gives the file to everyone to read).
    QTemporaryDir jobFolder;
    for (const char* name : {"station-job.toml", "fw.app", "keys.txt"}) {
        const QString file = QString::fromUtf8(name);
        if (!QFile::copy(QStringLiteral(K40_EXAMPLES_DIR "/") + file, jobFolder.filePath(file))) {
            return false;
        }
    }
    QFile::setPermissions(jobFolder.filePath(QStringLiteral("keys.txt")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    window.chooseJob(jobFolder.filePath(QStringLiteral("station-job.toml")));
    window.operatorEdit()->setText(QStringLiteral("j.doe"));
    if (size.isValid()) {
        window.resize(size);
    }
    window.startButton()->click();
    // Each printer's serial number scanned into its tile as it asks: the first picture shows the
    // tiles asking.
    QElapsedTimer asked;
    asked.start();
    bool ok = true;
    for (size_t i = 0; i < printers.size() && asked.elapsed() < 60000; ++i) {
        PortTile* tile = window.tile(QString::fromStdString(printers[i]->devicePath()));
        wait_until([&] { return tile == nullptr || tile->asksForSerial(); }, 60000);
        if (i == 0) {
            wait_until([] { return false; }, 300);
            ok &= save_widget(window, out.filePath(picture + QStringLiteral("-serials.png")));
        }
        if (tile != nullptr) {
            tile->serialEdit()->setText(
                QStringLiteral("K40-%1").arg(i + 1, 4, 10, QLatin1Char('0')));
            emit tile->serialEdit()->returnPressed();
        }
    }
    const auto tiles = [&](const std::function<bool(const PortTile&)>& all) {
        for (const auto& printer : printers) {
            const PortTile* tile = window.tile(QString::fromStdString(printer->devicePath()));
            if (tile == nullptr || !all(*tile)) {
                return false;
            }
        }
        return true;
    };
    wait_until(
        [&] {
            return tiles([](const PortTile& tile) {
                return tile.progressBar()->value() > 300 && !tile.transferLine()->text().isEmpty();
            });
        },
        60000);
    ok &= save_widget(window, out.filePath(picture + QStringLiteral("-running.png")));
    wait_until([&] { return !window.running(); }, 300000);
    ok &= save_widget(window, out.filePath(picture + QStringLiteral("-done.png")));
    window.close();
    return ok;
}

// Four printers at the window's first size, and 64 in a larger window.
bool stations(DeviceManager& manager, const QDir& out) {
    return station(manager, out, 4, QStringLiteral("station")) &&
           station(manager, out, 64, QStringLiteral("station-64"), QSize(1260, 860));
}
#endif

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("k40-device-manager"));
    const QStringList args = QApplication::arguments();
    const bool named = args.size() == 6 && args[2] == QLatin1String("--port") &&
                       args[4] == QLatin1String("--sim-commands");
    const bool stationOnly = args.size() == 3 && args[2] == QLatin1String("--station");
    if (args.size() != 2 && !named && !stationOnly) {
        std::fprintf(stderr,
                     "usage: k40-gui-screenshots OUTPUT_FOLDER"
                     " [--station | --port PORT --sim-commands FILE]\n");
        return 2;
    }
#if !K40_WITH_SIMULATOR
    if (!named) {
        std::fprintf(stderr,
                     "k40-gui-screenshots: this build has no simulated printer;"
                     " give --port and --sim-commands\n");
        return 2;
    }
#endif
    const QDir out(QDir(args[1]).absolutePath());
    QTemporaryDir files;
    // The injection log goes to ../Log: keep it in the temporary folder.
    QDir().mkpath(files.filePath(QStringLiteral("run")));
    QDir::setCurrent(files.filePath(QStringLiteral("run")));
    AnsweringDialogs dialogs;
    k40::app::SettingsStore store;
    DeviceManager manager(dialogs, store);
    manager.sheet().resize(std::max(820, manager.sheet().sizeHint().width()), 600);
    manager.sheet().show();
    WindowOptions options;
    options.simulate = !named;
    Printer printer{&manager, named ? args[5] : QString()};
    if (named) {
        options.port = args[3];
    }
    manager.start(options);

    bool ok = true;
#if K40_WITH_SIMULATOR
    if (stationOnly) {
        return stations(manager, out) ? 0 : 1;
    }
#endif
    FirmwareLoaderPage& loader = manager.downloadPage();
    loader.addFiles({make_file(files, QStringLiteral("K40_1_1_28.app"), 48 * 1024),
                     make_file(files, QStringLiteral("font.fon"), 16 * 1024)});
    loader.downloadButton()->click();
    wait_until(
        [&] {
            return loader.progressBar()->value() * 3 > loader.progressBar()->maximum() &&
                   !loader.transferLine()->text().isEmpty();
        },
        60000);
    ok &= save(manager.sheet(), 0, out.filePath(QStringLiteral("firmware-loader.png")));
    wait_until([&] { return !loader.downloadRunning(); }, 120000);

    fill_print_demo(manager.printPage());
    ok &= save(manager.sheet(), 1, out.filePath(QStringLiteral("print-demo.png")));
    ok &= msr_demo(manager, printer, out);
    ok &= image_command(manager, files, out);
    ok &= image_resource(manager, files, out);
    ok &= dukpt(manager, printer, out);
    ok &= save(manager.sheet(), 6, out.filePath(QStringLiteral("setting.png")));
    ok &= save(manager.sheet(), 7, out.filePath(QStringLiteral("about.png")));
    // With no port open a page says so and leads to the Setting page.
    manager.settingPage().closeButton()->click();
    ok &= save(manager.sheet(), 2, out.filePath(QStringLiteral("no-port.png")));
#if K40_WITH_SIMULATOR
    if (!named) {
        ok &= stations(manager, out);
    }
#endif
    return ok ? 0 : 1;
}
