// The whole window on a fresh settings folder, started on the in-process simulated printer (or
// as a test chooses), with the dialogs recorded.
#pragma once

#include <QTemporaryDir>

#include <memory>

#include "fake_dialogs.h"
#include "settings_store.h"
#include "shell/device_manager.h"

namespace k40::test {

class WindowFixture {
  public:
    /// A settings folder of its own (K40_CONFIG_DIR) and the window built, not yet started.
    WindowFixture();
    ~WindowFixture();

    /// Starts the window with @p options (default: on the simulated printer) and shows it.
    void start(const gui::WindowOptions& options = simulated());
    static gui::WindowOptions simulated();

    gui::DeviceManager& window() { return *manager_; }
    /// Selects the tab of @p page as a click on it would. @return true when it is selected then
    /// (a page may refuse to be left).
    bool showPage(gui::K40Page& page);
    sim::PrinterSim& sim() { return *manager_->simulator(); }
    const QString& settingsFolder() const { return settingsFolder_; }
    QString tempPath(const QString& name) const { return files_.filePath(name); }
    /// Writes @p bytes into a temporary file named @p name. @return its path.
    QString writeFile(const QString& name, const QByteArray& bytes) const;
    /// Makes the temporary folder's "run" the working folder until the fixture ends, so that
    /// "../Log" lies in the temporary folder. @return the path of that "../Log".
    QString workInTempFolder();
    /// The path of @p relative in tests/data.
    static QString dataPath(const QString& relative);

    FakeDialogs dialogs;
    app::SettingsStore store;

  private:
    QTemporaryDir files_;
    QString settingsFolder_;
    QString previousFolder_;
    std::unique_ptr<gui::DeviceManager> manager_;
};

/// Every byte the tool sent to the simulated printer, as upper-case hex pairs with blanks.
QString wire_hex(sim::PrinterSim& sim);

}  // namespace k40::test
