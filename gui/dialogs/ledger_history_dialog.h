// The key ledger's history: the recent injection records in a read-only table, filtered by day,
// KSN, serial number and result as k40ctl ledger list filters them. The ledger's own list does
// the work, on a worker thread (a ledger on a server may answer slowly).
#pragma once

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace k40::gui {

inline constexpr const char* kLedgerHistoryCaption = "Key ledger history";

class LedgerHistoryDlg : public QDialog {
    Q_OBJECT
  public:
    /// Lists the ledger at @p location (a file path or a postgresql:// URI) at once.
    explicit LedgerHistoryDlg(const std::string& location, QWidget* parent = nullptr);

    QLineEdit* dayEdit() const { return day_; }
    QLineEdit* ksnEdit() const { return ksn_; }
    QLineEdit* serialEdit() const { return serial_; }
    QComboBox* resultBox() const { return result_; }
    QPushButton* showButton() const { return show_; }
    QTableWidget* table() const { return table_; }
    QLabel* statusLine() const { return status_; }

    /// Lists the records that the filters let through.
    void refresh();

  private:
    std::string location_;
    QLineEdit* day_;
    QLineEdit* ksn_;
    QLineEdit* serial_;
    QComboBox* result_;
    QPushButton* show_;
    QTableWidget* table_;
    QLabel* status_;
    QPushButton* close_;
};

}  // namespace k40::gui
