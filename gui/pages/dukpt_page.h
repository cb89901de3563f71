// The DUKPT page: loads the initial DUKPT key into printer after printer (device serial number,
// KSN, the key in two parts, each typed twice and masked), logs every injection, switches the
// printer's card encryption on and off and decrypts a test swipe. Beside the key parts it shows
// their check values for the key custodians; the key itself is never shown after OK.
#pragma once

#include <string>

#include "crypto/secure_memory.h"
#include "dukpt_entries.h"
#include "guarded_injection.h"
#include "keys/dukpt_task.h"
#include "keys/injection_log.h"
#include "pages/key_texts.h"
#include "shell/page.h"
#include "widgets/key_part_fields.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace k40::gui {

class PortStatus;

class DukptPage : public K40Page {
    Q_OBJECT
  public:
    using Part = KeyPart;

    explicit DukptPage(PageServices& services, QWidget* parent = nullptr);
    ~DukptPage() override;

    void onSetActive() override;

  protected:
    void hideEvent(QHideEvent* event) override;

  public:
    QLineEdit* serialEdit() const { return serial_; }
    QLineEdit* ksnEdit() const { return ksn_; }
    QPushButton* nextKsnButton() const { return nextKsn_; }
    QComboBox* typeBox() const { return type_; }
    const Part& part(int p) const { return keyParts_.part(p); }
    QLabel* keyCheckValue() const { return keyCheck_; }
    QLabel* ipekCheckValue() const { return ipekCheck_; }
    QLabel* logFolderLine() const { return logFolder_; }
    QPushButton* logFolderButton() const { return logFolderChange_; }
    QLabel* ledgerLine() const { return ledgerLine_; }
    QPushButton* ledgerButton() const { return ledgerChange_; }
    QPushButton* historyButton() const { return history_; }
    QLabel* statusLine() const { return status_; }
    QPushButton* disableButton() const { return disable_; }
    QPushButton* enableButton() const { return enable_; }
    QPushButton* injectButton() const { return inject_; }
    QPushButton* testButton() const { return test_; }
    PortStatus* portStatus() const { return portStatus_; }

  private:
    QWidget* buildIdentity();
    QWidget* buildButtons();
    keys::KeyInputType inputType() const;
    QString typeName() const;
    void refuse(const keys::EntryRefusal& refusal);
    void tell(const QString& text);
    void onTypeChanged(int index);
    void updateCheckValues();
    void nextKsn();
    void onInject();
    void showInjection(const keys::InjectionReport& report);
    void onSwitch(bool on);
    void onTest();
    void showLogFolder();
    void onChangeLogFolder();
    void showLedger();
    void onChangeLedger();
    void onHistory();

    QLineEdit* serial_;
    QLineEdit* ksn_;
    QPushButton* nextKsn_;
    QComboBox* type_;
    KeyPartFields keyParts_;
    QLabel* keyCheck_;
    QLabel* ipekCheck_;
    QLabel* logFolder_;
    QPushButton* logFolderChange_;
    QLabel* ledgerLine_;
    QPushButton* ledgerChange_;
    QPushButton* history_;
    QLabel* status_;
    QPushButton* disable_;
    QPushButton* enable_;
    QPushButton* inject_;
    QPushButton* test_;
    PortStatus* portStatus_;
    int typeIndex_ = 0;
    crypto::Secure<keys::DukptTask> task_;  ///< the entered key, in locked memory
    keys::InjectionLog log_;
    std::string chosenLogFolder_;  ///< chosen with Change... in this run; empty: none
};

}  // namespace k40::gui
