/*
 * Edits two stored settings, the ledger location and the station name, and reports when another
 * source overrides the stored ledger. The constructor keeps the location twice, raw and with its
 * password hidden, and shows only the hidden form. On OK the field is turned back into a raw
 * location, the ledger is opened or made where that is called for, and both settings are written
 * together. Only then does the dialog accept; a failure at either step shows a message and leaves
 * it open for another try.
 */
#include "dialogs/ledger_choice_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "key_ledger.h"
#include "log_folder.h"
#include "shell/exchange.h"
#include "shell/page_controls.h"
#include "shell/user_dialogs.h"
#include "station_ledger.h"

namespace k40::gui {
namespace {

// A setting that cannot be read counts as empty, which for the ledger means the default file.
std::string stored_text(const app::SettingsStore& store, const char* name) {
    std::string value;
    return store.readString(name, value) ? value : "";
}

// Why the stored ledger is not the one in use, or "" when it is (or would be, once stored).
QString override_text(const ledger::LedgerLocation& inUse) {
    // The location ends up in a visible label, so it is redacted before either message is built.
    const QString location = QString::fromStdString(ledger::redact_location(inUse.location));
    switch (inUse.source) {
        case ledger::LedgerSource::Given:
            return QStringLiteral(
                       "This run uses the ledger given with --ledger: %1\nThe stored "
                       "ledger is used only when the window starts without it.")
                .arg(location);
        case ledger::LedgerSource::Environment:
            return QStringLiteral(
                       "K40_LEDGER names the ledger in use: %1\nThe stored ledger is "
                       "used only while K40_LEDGER is not set.")
                .arg(location);
        case ledger::LedgerSource::Stored:
        // In these two cases nothing overrides the stored choice; the empty text returned below
        // makes the constructor hide the note.
        case ledger::LedgerSource::Default:
            break;
    }
    return {};
}

}  // namespace

// Members are initialised in the order the header declares them: storedLedger_ is read first,
// shownLedger_ is derived from it, and ledger_ is filled from shownLedger_. Moving these
// declarations would use a value before it exists. The widgets start without a parent and get the
// dialog as theirs through the layouts.
LedgerChoiceDlg::LedgerChoiceDlg(UserDialogs& dialogs, app::SettingsStore& store,
                                 const ledger::LedgerLocation& inUse, QWidget* parent)
    : QDialog(parent),
      dialogs_(dialogs),
      store_(store),
      storedLedger_(stored_text(store, ledger::kLedgerSetting)),
      shownLedger_(QString::fromStdString(ledger::redact_location(storedLedger_))),
      ledger_(new QLineEdit(shownLedger_)),
      browse_(new QPushButton(QStringLiteral("&Browse..."))),
      create_(new QCheckBox(QStringLiteral("&Create a new ledger here"))),
      station_(new QLineEdit(QString::fromStdString(stored_text(store, ledger::kStationSetting)))),
      override_(new QLabel(override_text(inUse))),
      ok_(new QPushButton(QStringLiteral("OK"))),
      cancel_(new QPushButton(QStringLiteral("Cancel"))) {
    setWindowTitle(QString::fromUtf8(kLedgerChoiceCaption));
    // With the three choices before the folder left empty, what remains is the default location.
    // It is shown only as a placeholder, so the field itself stays empty and an empty value is
    // what gets stored.
    const std::string defaultFile =
        ledger::choose_ledger_location("", "", "", app::user_data_folder()).location;
    ledger_->setPlaceholderText(
        QStringLiteral("empty: %1").arg(shown_path(QString::fromStdString(defaultFile))));
    ledger_->setToolTip(
        QStringLiteral("A file path, a postgresql:// URI or a libpq keyword string"));
    station_->setPlaceholderText(
        QStringLiteral("empty: %1").arg(QString::fromStdString(ledger::host_station_name())));
    // Room for about 60 characters: if an x is 7 pixels wide, the field is at least 420 pixels
    // wide.
    ledger_->setMinimumWidth(ledger_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 60);

    auto* fields = new QGridLayout;
    fields->addWidget(buddy_label(QStringLiteral("Key &ledger"), ledger_), 0, 0);
    fields->addWidget(ledger_, 0, 1);
    fields->addWidget(browse_, 0, 2);
    fields->addWidget(create_, 1, 1);
    fields->addWidget(buddy_label(QStringLiteral("S&tation"), station_), 2, 0);
    fields->addWidget(station_, 2, 1);
    fields->setColumnStretch(1, 1);
    browse_->setAccessibleDescription(QStringLiteral("Choose a key ledger file"));
    create_->setAccessibleDescription(
        QStringLiteral("Make a new, empty key ledger at this location when OK is pressed"));

    override_->setWordWrap(true);
    override_->setVisible(!override_->text().isEmpty());
    name_value(override_, QStringLiteral("Key ledger in use"));

    auto* buttons = new QDialogButtonBox;
    buttons->addButton(ok_, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel_, QDialogButtonBox::RejectRole);
    ok_->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(override_);
    layout->addWidget(buttons);
    connect(browse_, &QPushButton::clicked, this, &LedgerChoiceDlg::onBrowse);
    connect(ok_, &QPushButton::clicked, this, &LedgerChoiceDlg::onOk);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// A file ledger; a new one is named by typing its path in the field.
void LedgerChoiceDlg::onBrowse() {
    const QString current = ledger_->text().trimmed();
    // The file box opens in the folder of the typed path: "/srv/keys/a.sqlite3" gives "/srv/keys".
    // An empty field or a server location has no folder, so a null string is passed.
    const QString folder = current.isEmpty() || ledger::is_postgres_location(current.toStdString())
                               ? QString()
                               : QFileInfo(current).absolutePath();
    const QStringList files = dialogs_.openFiles(
        this, QStringLiteral("Key ledger(*.sqlite3)|*.sqlite3|All Files (*.*)|*.*||"),
        QStringLiteral("sqlite3"), false, folder);
    // An empty list leaves the typed text alone.
    if (!files.isEmpty()) {
        ledger_->setText(files.first());
    }
}

// A typed name that is not there is refused rather than stored, so that a mistyped name never
// starts an empty ledger; the default (an empty field) is made at its first use.
std::string LedgerChoiceDlg::readyLedger(const std::string& location) {
    const bool create = create_->isChecked();
    // An empty location passes even with the box ticked. Without the tick, an unchanged location
    // and a server location pass unopened, so the station name can be changed while the ledger is
    // out of reach. With the tick, every location that is not empty goes on to be opened.
    if (location.empty() ||
        (!create && (location == storedLedger_ || ledger::is_postgres_location(location)))) {
        return "";
    }
    // Filled by reference inside the lambda and read straight after the call, so run_exchange must
    // not return before the lambda has ended.
    ledger::LedgerStatus status;
    // A server may take its connection time-out: the window waits as for an exchange.
    run_exchange([&] {
        // Only the status is kept; the opened ledger itself is dropped at the end of this
        // statement.
        status = ledger::open_ledger(location, create ? ledger::LedgerOpening::Create
                                                      : ledger::LedgerOpening::ReadOnly)
                     .status;
        return 0;
    });
    // The caller takes an empty message as success, so a failed opening has to come with a text.
    return status.message;
}

// Both values are stored in one write, or neither; a refusal keeps the dialog open.
void LedgerChoiceDlg::onOk() {
    // An untouched field still equals shownLedger_, so the raw stored location, password included,
    // is used again. Any other text is taken literally apart from outer blanks: after an edit
    // elsewhere in the location, a "***" left in it is no longer replaced by the stored password.
    const std::string ledgerText = ledger_->text() == shownLedger_
                                       ? storedLedger_  // the password stays as stored
                                       : ledger_->text().trimmed().toStdString();
    // The check comes before the write, so a location that fails it leaves both settings as they
    // were.
    if (const std::string problem = readyLedger(ledgerText); !problem.empty()) {
        dialogs_.message(
            this, QString(),
            (create_->isChecked() ? QStringLiteral("The key ledger was not made:\n%1")
                                  : QStringLiteral("The key ledger was not stored:\n%1"))
                .arg(QString::fromStdString(problem)),
            BoxIcon::Warning);
        return;
    }
    // A ledger made by the step above already exists at this point, and a refused write does not
    // remove it.
    const std::string problem = ledger::store_station_setting(
        store_, {{ledger::kLedgerSetting, ledgerText},
                 {ledger::kStationSetting, station_->text().toStdString()}});
    if (!problem.empty()) {
        dialogs_.message(this, QString(),
                         QStringLiteral("The key ledger and station were not stored:\n%1")
                             .arg(QString::fromStdString(problem)),
                         BoxIcon::Warning);
        return;
    }
    accept();
}

}  // namespace k40::gui
