// Choosing the key ledger (a file path or a PostgreSQL connection) and the station's name, stored
// for this and later runs. A password in the stored location is shown as "***": left so, the
// stored location is kept as it is. A new ledger is made only with "Create a new ledger here"
// ticked; otherwise a ledger file must exist before it is stored (a server is checked at use).
#pragma once

#include <QDialog>

#include <string>

#include "ledger_location.h"
#include "settings_store.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace k40::gui {

class UserDialogs;

inline constexpr const char* kLedgerChoiceCaption = "Key ledger and station";

class LedgerChoiceDlg : public QDialog {
    Q_OBJECT
  public:
    /// Shows the stored choices of @p store; @p inUse is the ledger in use now (it may come from
    /// --ledger or K40_LEDGER, which the dialog then says).
    LedgerChoiceDlg(UserDialogs& dialogs, app::SettingsStore& store,
                    const ledger::LedgerLocation& inUse, QWidget* parent = nullptr);

    QLineEdit* ledgerEdit() const { return ledger_; }
    QLineEdit* stationEdit() const { return station_; }
    QPushButton* browseButton() const { return browse_; }
    QCheckBox* createBox() const { return create_; }
    QLabel* overrideNote() const { return override_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

  private:
    void onBrowse();
    void onOk();
    /// Makes the ledger at @p location when asked, else looks that a ledger file is there.
    /// @return "" or why not.
    std::string readyLedger(const std::string& location);

    UserDialogs& dialogs_;
    app::SettingsStore& store_;
    std::string storedLedger_;  ///< as stored, password and all
    QString shownLedger_;       ///< as first shown, password hidden
    QLineEdit* ledger_;
    QPushButton* browse_;
    QCheckBox* create_;
    QLineEdit* station_;
    QLabel* override_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

}  // namespace k40::gui
