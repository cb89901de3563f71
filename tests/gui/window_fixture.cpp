/*
 * Builds a complete device manager window for a test in a temporary folder and takes it down
 * again. The constructor points the settings and key ledger variables into that folder, opens a
 * new ledger and resets the link state, and only then creates the manager; start shows the sheet
 * and hands over the options. The helpers select pages, write input files and turn what the
 * simulator received into text.
 */
#include "window_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>

#include <QTabWidget>
#include "key_ledger.h"
#include "printer_sim.h"
#include "protocol/link_state.h"

#include "shell/property_sheet.h"

namespace k40::test {

WindowFixture::WindowFixture() {
    QCoreApplication::setApplicationName(QStringLiteral("k40-device-manager"));
    settingsFolder_ = files_.filePath(QStringLiteral("config"));
    ::setenv("K40_CONFIG_DIR", settingsFolder_.toLocal8Bit().constData(), 1);
    ::unsetenv("K40_LOG_DIR");  // the injection log goes where each test says
    // A key ledger of its own, never the user's.
    const QString ledgerFile = files_.filePath(QStringLiteral("key-ledger.sqlite3"));
    ::setenv("K40_LEDGER", ledgerFile.toLocal8Bit().constData(), 1);
    ledger::open_ledger(ledgerFile.toStdString(), ledger::LedgerOpening::Create);
    protocol::reset_link_state();
    manager_ = std::make_unique<gui::DeviceManager>(dialogs, store);
}

WindowFixture::~WindowFixture() {
    // The manager was built with dialogs and store, so it ends while both still exist.
    manager_.reset();
    // Empty unless workInTempFolder was called. The process steps out of the folder here, before
    // files_ is destroyed and removes it.
    if (!previousFolder_.isEmpty()) {
        QDir::setCurrent(previousFolder_);
    }
}

QString WindowFixture::workInTempFolder() {
    const QString run = files_.filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    previousFolder_ = QDir::currentPath();
    QDir::setCurrent(run);
    return files_.filePath(QStringLiteral("Log"));
}

QString WindowFixture::dataPath(const QString& relative) {
    return QStringLiteral(K40_TEST_DATA_DIR "/") + relative;
}

gui::WindowOptions WindowFixture::simulated() {
    gui::WindowOptions options;
    options.simulate = true;
    return options;
}

void WindowFixture::start(const gui::WindowOptions& options) {
    manager_->sheet().show();
    manager_->start(options);
}

bool WindowFixture::showPage(gui::K40Page& page) {
    QTabWidget* tabs = manager_->sheet().tabs();
    tabs->setCurrentIndex(tabs->indexOf(&page));
    return tabs->currentWidget() == &page;
}

QString WindowFixture::writeFile(const QString& name, const QByteArray& bytes) const {
    const QString path = files_.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
    return path;
}

QString wire_hex(sim::PrinterSim& sim) {
    QStringList pairs;
    for (uint8_t byte : sim.received()) {
        // Width 2 with a zero fill keeps low values as pairs: 27 becomes 1B and 10 becomes 0A.
        pairs << QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    }
    return pairs.join(QLatin1Char(' '));
}

}  // namespace k40::test
