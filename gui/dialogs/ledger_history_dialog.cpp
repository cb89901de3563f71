/*
 * Shows ledger records in a table, narrowed by the filter fields. The constructor builds the
 * widgets and runs the first query; the Show button runs later ones through the same refresh. Each
 * query copies the fields into a filter, reads the records on a worker thread and fills the table
 * once that is done. The ledger is opened anew for each query and not held between them, and the
 * worker's code touches no widget.
 */
#include "dialogs/ledger_history_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "key_ledger.h"
#include "ledger_location.h"
#include "ledger_text.h"
#include "shell/exchange.h"
#include "shell/page_controls.h"

namespace k40::gui {
namespace {

// The newest records are the ones a technician looks for: the table shows at most these.
constexpr size_t kShownRecords = 500;

// The history only reads: it never makes or changes a ledger.
ledger::RecordList list_records(const std::string& location, const ledger::ListFilter& filter) {
    // The opened ledger lives only for this call; the caller gets the records by value.
    ledger::OpenedLedger opened = ledger::open_ledger(location, ledger::LedgerOpening::ReadOnly);
    // A failed opening is returned as a list with that status and no records, so refresh needs one
    // check for opening and listing alike. The ledger pointer is used only past this test.
    if (!opened.status.ok()) {
        return {opened.status, {}};
    }
    return opened.ledger->list(filter);
}

}  // namespace

LedgerHistoryDlg::LedgerHistoryDlg(const std::string& location, QWidget* parent)
    : QDialog(parent),
      location_(location),
      day_(new QLineEdit),
      ksn_(new QLineEdit),
      serial_(new QLineEdit),
      result_(new QComboBox),
      show_(new QPushButton(QStringLiteral("&Show"))),
      table_(new QTableWidget),
      status_(new QLabel),
      close_(new QPushButton(QStringLiteral("Close"))) {
    setWindowTitle(QString::fromUtf8(kLedgerHistoryCaption));
    day_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    ksn_->setMaxLength(20);
    // This entry must stay at index 0, which refresh reads as no filter on the result.
    result_->addItem(QStringLiteral("(any)"));
    // These texts are handed to the ledger's filter unchanged, so they must match its own result
    // words; translating or rewording them here would break the filter.
    for (const char* text :
         {"reserved", "accepted", "refused", "no reply", "line lost", "not sent"}) {
        result_->addItem(QString::fromUtf8(text));
    }
    auto* filters = new QGridLayout;
    filters->addWidget(buddy_label(QStringLiteral("&Day (UTC)"), day_), 0, 0);
    filters->addWidget(day_, 0, 1);
    filters->addWidget(buddy_label(QStringLiteral("&KSN"), ksn_), 0, 2);
    filters->addWidget(ksn_, 0, 3);
    filters->addWidget(buddy_label(QStringLiteral("Se&rial number"), serial_), 1, 0);
    filters->addWidget(serial_, 1, 1);
    filters->addWidget(buddy_label(QStringLiteral("R&esult"), result_), 1, 2);
    filters->addWidget(result_, 1, 3);
    filters->addWidget(show_, 0, 4, 2, 1);

    QStringList headings;
    for (const std::string& heading : ledger::record_headings()) {
        headings << QString::fromStdString(heading);
    }
    // The columns come from record_headings, while refresh places the values of record_cells by
    // position: both must have the same order and count.
    table_->setColumnCount(static_cast<int>(headings.size()));
    table_->setHorizontalHeaderLabels(headings);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    name_control(table_, QStringLiteral("Injection records"));
    name_value(status_, QStringLiteral("Status"));

    auto* layout = new QVBoxLayout(this);
    // Only the label is redacted; location_ keeps the full text, which is needed to open the
    // ledger.
    auto* ledgerLine =
        new QLabel(QStringLiteral("Key ledger: %1")
                       .arg(QString::fromStdString(ledger::redact_location(location_))));
    name_value(ledgerLine, QStringLiteral("Key ledger"));
    layout->addWidget(ledgerLine);
    layout->addLayout(filters);
    layout->addWidget(table_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    bottom->addWidget(close_);
    layout->addLayout(bottom);
    resize(900, 480);
    connect(show_, &QPushButton::clicked, this, &LedgerHistoryDlg::refresh);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    // Comes last because refresh fills the table and the status line set up above.
    refresh();
}

void LedgerHistoryDlg::refresh() {
    // The fields are read here, before the worker starts, since widgets may be used only on the
    // GUI thread.
    ledger::ListFilter filter;
    filter.day = day_->text().trimmed().toStdString();
    filter.ksn = ksn_->text().trimmed().toStdString();
    filter.serial = serial_->text().toStdString();
    filter.result = result_->currentIndex() > 0 ? result_->currentText().toStdString() : "";
    ledger::RecordList records;
    run_with_progress(this, QStringLiteral("Reading the key ledger..."),
                      [&](const ProgressReport&) {
                          // The 0 says nothing about success: a failure travels in records.status,
                          // which is examined after the worker has ended.
                          records = list_records(location_, filter);
                          return 0;
                      });
    // Cleared before the status check, so that rows of an earlier query do not stay beside an
    // error message.
    table_->setRowCount(0);
    if (!records.status.ok()) {
        status_->setText(QString::fromStdString(records.status.message));
        return;
    }
    const size_t total = records.records.size();
    // The tail of the list is kept, which relies on the ledger listing the oldest records first.
    // With 1234 records first is 734, and records 734 to 1233 fill table rows 0 to 499; with 20
    // records first is 0 and all are shown.
    const size_t first = total > kShownRecords ? total - kShownRecords : 0;
    table_->setRowCount(static_cast<int>(total - first));
    for (size_t i = first; i < total; ++i) {
        const std::vector<std::string> cells = ledger::record_cells(records.records[i]);
        for (size_t c = 0; c < cells.size(); ++c) {
            // The table takes ownership of each item and deletes it when the rows are cleared.
            table_->setItem(static_cast<int>(i - first), static_cast<int>(c),
                            new QTableWidgetItem(QString::fromStdString(cells[c])));
        }
    }
    table_->resizeColumnsToContents();
    status_->setText(
        total > kShownRecords
            ? QStringLiteral("%1 records, the newest %2 shown").arg(total).arg(kShownRecords)
            : QStringLiteral("%1 records").arg(total));
}

}  // namespace k40::gui
