// One page of the window: a tab of the property sheet.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

namespace k40::app {
class SettingsStore;
}

namespace k40::gui {

class PortStatus;
class UserDialogs;

/// What the pages share, wired by the sheet.
struct PageServices {
    UserDialogs* dialogs = nullptr;
    app::SettingsStore* store = nullptr;
    /// True while the Firmware Loader's download runs (its downloadRunning).
    std::function<bool()> downloadRunning = [] { return false; };
    /// False with --simulate: the Setting page opens a port for this run only and stores nothing
    /// (the simulator's pseudo-terminal must never become the stored port).
    bool storePort = true;
    /// The key ledger given for this run (--ledger); empty: K40_LEDGER, the stored one, else the
    /// default file.
    std::string ledger;
};

class K40Page : public QWidget {
    Q_OBJECT
  public:
    K40Page(const QString& caption, PageServices& services, QWidget* parent = nullptr);

    /// The tab caption, as written (trailing blanks kept).
    const QString& caption() const { return caption_; }

    /// The page has become the current tab (also told again after start-up opened the port).
    virtual void onSetActive() {}
    /// @return the message shown when the user tries to leave the page, or "" to allow it.
    virtual QString leaveRefusal() const { return {}; }
    /// @return the message shown when the user tries to close the window, or "" to allow it.
    virtual QString closeRefusal() const { return leaveRefusal(); }

    UserDialogs& dialogs() const { return *services_.dialogs; }
    PageServices& services() const { return services_; }

  signals:
    /// The user asked for the Setting page (the button beside "No port is open!").
    void settingPageRequested();

  protected:
    /// True when a port is open and no download runs: the action buttons' rule.
    bool portReady() const;
    /// A port label for this page, with its button to the Setting page wired.
    PortStatus* makePortStatus();
    /// The folder this page's file dialogs used last ("" before the first), kept in the
    /// settings store under "FOLDER_<caption>" ("FOLDER_IMG_CMD").
    QString lastFolder() const;
    /// Keeps the folder of @p path (a chosen file) as this page's last folder.
    void rememberFolder(const QString& path);

  private:
    QString caption_;
    PageServices& services_;
};

}  // namespace k40::gui
