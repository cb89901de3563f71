// Takes a picture of each page of the window on the built-in simulated printer, in a state that
// shows what the page does, for the README. Run it under a display (scripts/screenshots.sh runs
// it under Xvfb): k40-gui-screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include "app/settings_store.h"
#include "pages/PropPageDlgPrintingTest.h"
#include "pages/ProppageDlgDownload.h"
#include "pages/ProppageDlgSetting.h"
#include "shell/PropSheetK40.h"
#include "shell/device_manager.h"
#include "shell/user_dialogs.h"

namespace {

using namespace k40::gui;

// Answers every question with Yes and shows nothing, so the pictures need no hand.
class AnsweringDialogs : public UserDialogs {
  public:
    void message(QWidget*, const QString&, const QString&, BoxIcon) override {}
    bool ask(QWidget*, const QString&, const QString&, BoxIcon) override { return true; }
    QStringList openFiles(QWidget*, const QString&, const QString&, bool) override { return {}; }
    QString saveFile(QWidget*, const QString&, const QString&) override { return {}; }
};

void wait_until(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

bool save(CPropSheetK40& sheet, int tab, const QString& path) {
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

void fill_print_demo(CPropPageDlgPrintingTest& page) {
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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("k40-device-manager"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: k40-gui-screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir files;
    AnsweringDialogs dialogs;
    k40::app::SettingsStore store;
    DeviceManager manager(dialogs, store);
    manager.sheet().resize(820, 600);
    manager.sheet().show();
    WindowOptions options;
    options.simulate = true;
    manager.start(options);

    bool ok = true;
    CProppageDlgDownload& loader = manager.downloadPage();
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
    for (int tab = 2; tab < manager.sheet().pageCount(); ++tab) {
        QString name = manager.sheet().page(tab)->caption().trimmed().toLower();
        name.replace(QLatin1Char(' '), QLatin1Char('-'))
            .replace(QLatin1Char('_'), QLatin1Char('-'));
        ok &= save(manager.sheet(), tab, out.filePath(name + QStringLiteral(".png")));
    }
    return ok ? 0 : 1;
}
