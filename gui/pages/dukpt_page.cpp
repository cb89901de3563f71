/*
 * Takes a serial number, a KSN and two key parts from the operator, checks them, and has a worker
 * inject the key or read a test card with it. Both actions read the widgets first, run through
 * run_key_exchange() and report when it is back. KSN edits, a confirmed key part and a change of
 * input type meet in updateCheckValues(), which renews the shown check values. The ledger location
 * is looked up afresh for each use, while the log folder is kept in log_, so showLogFolder(),
 * called by onSetActive(), has to run before an injection.
 */
#include "pages/dukpt_page.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <chrono>
#include <cstring>

#include "crypto/secure_wipe.h"
#include "dialogs/ledger_choice_dialog.h"
#include "dialogs/ledger_history_dialog.h"
#include "dialogs/msr_message_dialog.h"
#include "dukpt_entries.h"
#include "guarded_injection.h"
#include "keys/key_operations.h"
#include "log_folder.h"
#include "os_user.h"
#include "protocol/wait_time.h"
#include "serial/com_port.h"
#include "setting_job.h"
#include "shell/exchange.h"
#include "shell/page_controls.h"
#include "shell/port_status.h"
#include "shell/user_dialogs.h"
#include "shell/wait_countdown.h"
#include "station_ledger.h"
#include "version.h"

namespace k40::gui {
namespace {

using keys::EntryField;
using keys::KeyInputType;

// A maxLength of 0 leaves the line edit's own limit in place, as for the serial number; the KSN
// passes 20. The fixed-width font lets digits be compared by position.
QLineEdit* data_edit(int maxLength) {
    auto* edit = new QLineEdit;
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (maxLength > 0) {
        edit->setMaxLength(maxLength);
    }
    return edit;
}

}  // namespace

DukptPage::DukptPage(PageServices& services, QWidget* parent)
    : K40Page(QStringLiteral("DUKPT"), services, parent),
      serial_(data_edit(0)),
      ksn_(data_edit(20)),
      nextKsn_(new QPushButton(QStringLiteral("&Next KSN"))),
      type_(new QComboBox),
      keyParts_(KeyPartFields::Arrangement::Wide),
      keyCheck_(new QLabel),
      ipekCheck_(new QLabel),
      logFolder_(new QLabel),
      logFolderChange_(new QPushButton(QStringLiteral("C&hange..."))),
      ledgerLine_(new QLabel),
      ledgerChange_(new QPushButton(QStringLiteral("Chan&ge..."))),
      history_(new QPushButton(QStringLiteral("Hi&story..."))),
      status_(new QLabel),
      disable_(new QPushButton(QStringLiteral("&Disable"))),
      enable_(new QPushButton(QStringLiteral("&Enable"))),
      inject_(new QPushButton(QStringLiteral("&Inject"))),
      test_(new QPushButton(QStringLiteral("&Test"))),
      portStatus_(makePortStatus()) {
    auto* dataGroup = new QGroupBox(QStringLiteral("Data"));
    auto* fields = new QVBoxLayout(dataGroup);
    fields->addWidget(buildIdentity());
    fields->addWidget(keyParts_.part(0).group);
    fields->addWidget(keyParts_.part(1).group);
    auto* checks = new QHBoxLayout;
    checks->addWidget(keyCheck_);
    checks->addSpacing(24);
    checks->addWidget(ipekCheck_, 1);
    fields->addLayout(checks);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dataGroup);
    layout->addStretch(1);
    layout->addWidget(buildButtons());

    name_value(keyCheck_, QStringLiteral("Key check value"));
    name_value(ipekCheck_, QStringLiteral("IPEK check value"));
    name_value(logFolder_, QStringLiteral("Injection log folder"));
    name_value(ledgerLine_, QStringLiteral("Key ledger"));
    name_value(status_, QStringLiteral("Status"));
    // typeIndex_ is still 0 here, so the parts are named for IPEK, the same entry that
    // buildIdentity() selects in the box.
    keyParts_.name(typeName());
    logFolder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(ksn_, &QLineEdit::textChanged, this, &DukptPage::updateCheckValues);
    connect(&keyParts_, &KeyPartFields::refused, this, &DukptPage::tell);
    connect(&keyParts_, &KeyPartFields::okBoxTaken, this, &DukptPage::updateCheckValues);
    updateCheckValues();
}

// The body runs before the members and the child widgets are destroyed, so wipe() still finds the
// key fields it has to clear.
DukptPage::~DukptPage() {
    keyParts_.wipe();
}

// Leaving the page (another tab, or the window closing) drops what was typed into a key field but
// not confirmed with OK, overwritten where it lay; confirmed parts stay, masked.
void DukptPage::hideEvent(QHideEvent* event) {
    K40Page::hideEvent(event);
    if (event->spontaneous()) {
        return;  // minimised: the technician comes back to the same fields
    }
    for (int p = 0; p < 2; ++p) {
        const Part& part = keyParts_.part(p);
        for (QLineEdit* field : {part.key, part.verify}) {
            // A field that shows the mask stands for a confirmed part and is left alone; other
            // text is still unconfirmed. Key and verify fields are judged one by one.
            if (field->text() != QLatin1String(keys::kKeyMask)) {
                set_key_field(field);
            }
        }
    }
}

QWidget* DukptPage::buildIdentity() {
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* serialGroup = new QGroupBox(QStringLiteral("Device Serial Number"));
    auto* serialRow = new QHBoxLayout(serialGroup);
    serialRow->addWidget(serial_);
    name_control(serial_, serialGroup->title());
    auto* ksnGroup = new QGroupBox(QStringLiteral("KSN"));
    auto* ksnRow = new QHBoxLayout(ksnGroup);
    // Room for 24 wide digits, so that the 20 the field accepts fit with the frame around them.
    ksn_->setMinimumWidth(ksn_->fontMetrics().horizontalAdvance(QLatin1Char('F')) * 24);
    ksnRow->addWidget(ksn_, 1);
    ksnRow->addWidget(nextKsn_);
    name_control(ksn_, ksnGroup->title());
    nextKsn_->setEnabled(false);
    // The order matters: inputType() and typeName() read index 0 as IPEK and anything else as BDK.
    type_->addItems({QStringLiteral("IPEK"), QStringLiteral("BDK")});
    type_->setCurrentIndex(0);
    grid->addWidget(serialGroup, 0, 0, 1, 2);
    grid->addWidget(ksnGroup, 0, 2);
    grid->addWidget(buddy_label(QStringLiteral("Input Type"), type_), 1, 0);
    grid->addWidget(type_, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    connect(nextKsn_, &QPushButton::clicked, this, &DukptPage::nextKsn);
    // Connected only after the items are filled in, so that filling the box does not call
    // onTypeChanged() while the page is still being built.
    connect(type_, &QComboBox::currentIndexChanged, this, &DukptPage::onTypeChanged);
    return box;
}

QWidget* DukptPage::buildButtons() {
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    // The log folder gets a row of its own, so that a long path reads on one line; the port and
    // the buttons that talk to the printer share the row below it.
    auto* logRow = new QHBoxLayout;
    logRow->addWidget(logFolder_, 1);
    logRow->addWidget(logFolderChange_, 0, Qt::AlignTop);
    grid->addLayout(logRow, 0, 0);
    // The key ledger in use, where to keep it, and its records.
    auto* ledgerRow = new QHBoxLayout;
    ledgerRow->addWidget(ledgerLine_, 1);
    ledgerRow->addWidget(ledgerChange_, 0, Qt::AlignTop);
    ledgerRow->addWidget(history_, 0, Qt::AlignTop);
    grid->addLayout(ledgerRow, 1, 0);
    ledgerLine_->setWordWrap(true);
    ledgerLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    history_->setAccessibleDescription(QStringLiteral("The key ledger's injection records"));
    connect(history_, &QPushButton::clicked, this, &DukptPage::onHistory);
    ledgerChange_->setAccessibleDescription(
        QStringLiteral("Choose the key ledger and the station name"));
    connect(ledgerChange_, &QPushButton::clicked, this, &DukptPage::onChangeLedger);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(portStatus_, 1);
    buttons->addSpacing(12);
    for (QPushButton* button : {disable_, enable_, inject_, test_}) {
        buttons->addWidget(button);
    }
    grid->addLayout(buttons, 2, 0);
    grid->addWidget(status_, 3, 0);
    grid->setColumnStretch(0, 1);
    logFolder_->setWordWrap(true);
    // Both buttons share onSwitch(); the flag tells it which way to switch.
    connect(disable_, &QPushButton::clicked, this, [this] { onSwitch(false); });
    connect(enable_, &QPushButton::clicked, this, [this] { onSwitch(true); });
    connect(inject_, &QPushButton::clicked, this, &DukptPage::onInject);
    connect(test_, &QPushButton::clicked, this, &DukptPage::onTest);
    logFolderChange_->setAccessibleDescription(QStringLiteral("Choose the injection log folder"));
    connect(logFolderChange_, &QPushButton::clicked, this, &DukptPage::onChangeLogFolder);
    return box;
}

void DukptPage::onSetActive() {
    // Before a key can be typed: from now on the process can neither be dumped nor attached to.
    crypto::forbid_process_dumps();
    // The port is asked once per activation, and all four printer buttons follow the answer
    // together. The log folder and ledger lines are renewed as well, so settings changed while
    // another page was in front show up here.
    const bool ready = portReady();
    for (QPushButton* button : {disable_, enable_, inject_, test_}) {
        button->setEnabled(ready);
    }
    portStatus_->refresh();
    showLogFolder();
    showLedger();
}

// The ledger given for this run, else K40_LEDGER, else the stored one, else the default file.
void DukptPage::showLedger() {
    const ledger::LedgerLocation location =
        ledger::station_ledger_location(services().ledger, *services().store);
    ledgerLine_->setText(QStringLiteral("Key ledger: %1")
                             .arg(QString::fromStdString(ledger::ledger_line(location))));
}

// The ledger and station stored in the dialog hold from the next injection on (unless --ledger
// or K40_LEDGER names another ledger, which the dialog says).
void DukptPage::onChangeLedger() {
    LedgerChoiceDlg dialog(dialogs(), *services().store,
                           ledger::station_ledger_location(services().ledger, *services().store),
                           this);
    // Only an accepted dialog can have changed the line. onInject() looks the location up itself,
    // so nothing has to be handed on from here.
    if (dialog.exec() == QDialog::Accepted) {
        showLedger();
    }
}

void DukptPage::onHistory() {
    LedgerHistoryDlg dialog(
        ledger::station_ledger_location(services().ledger, *services().store).location, this);
    dialog.exec();
}

// The folder chosen in this run, else K40_LOG_DIR, else the stored one, else ../Log.
void DukptPage::showLogFolder() {
    // This also sets the folder that onInject() passes on, so the line shown and the folder used
    // come from the same choice.
    log_.folder = app::choose_log_folder(chosenLogFolder_, *services().store).folder;
    logFolder_->setText(QStringLiteral("Injection log: %1")
                            .arg(shown_path(keys::injection_log_folder(log_.folder))));
}

// The chosen folder holds from now on in this run, and is stored for the next runs.
void DukptPage::onChangeLogFolder() {
    const QString folder = dialogs().chooseFolder(
        this, QString::fromStdString(keys::injection_log_folder(log_.folder)));
    // An empty name means that the dialog was cancelled; the folder in use stays.
    if (folder.isEmpty()) {
        return;
    }
    // Set before storing, so the choice holds for this run even if it cannot be stored. The line
    // is updated first and the problem told after it.
    chosenLogFolder_ = folder.toStdString();
    const std::string problem = app::store_log_folder(*services().store, chosenLogFolder_);
    showLogFolder();
    if (!problem.empty()) {
        tell(QString::fromStdString(problem));
    }
}

KeyInputType DukptPage::inputType() const {
    return typeIndex_ == 0 ? KeyInputType::Ipek : KeyInputType::Bdk;
}

QString DukptPage::typeName() const {
    return typeIndex_ == 0 ? QStringLiteral("IPEK") : QStringLiteral("BDK");
}

void DukptPage::tell(const QString& text) {
    dialogs().message(this, QString(), text, BoxIcon::Warning);
}

// The array is indexed by the numeric value of EntryField: no field, serial number, KSN, first key
// part, second key part. A change to that enum's order must be repeated here, or the focus goes to
// the wrong field. The null entry leaves the focus where it is.
void DukptPage::refuse(const keys::EntryRefusal& refusal) {
    tell(QString::fromStdString(refusal.message));
    QWidget* const fields[] = {nullptr, serial_, ksn_, keyParts_.part(0).key,
                               keyParts_.part(1).key};
    if (QWidget* field = fields[static_cast<int>(refusal.field)]) {
        field->setFocus();
    }
}

void DukptPage::onTypeChanged(int index) {
    // Qt reports -1 when nothing is selected. Choosing the current type again changes nothing.
    if (index < 0 || index == typeIndex_) {
        return;
    }
    // Must come first, because typeName() and updateCheckValues() both work from typeIndex_. The
    // entered key parts are kept and from now on count as parts of the other key type.
    typeIndex_ = index;
    keyParts_.name(typeName());
    updateCheckValues();
}

// The check values of the parts whose OK box is checked, of the key and of its IPEK.
void DukptPage::updateCheckValues() {
    // The KSN goes in because an IPEK is derived from a BDK and the KSN together; this is why each
    // edit of the KSN field leads here too. An empty value clears its label instead of leaving an
    // old result. A key value of 1A2B3C for a BDK, for example, reads "BDK KCV: 1A2B3C".
    const keys::KeyCheckValues values =
        keyParts_.showCheckValues(inputType(), ksn_->text().toStdString());
    show_check_value(
        keyCheck_,
        values.key.empty()
            ? QString()
            : QStringLiteral("%1 KCV: %2").arg(typeName(), QString::fromStdString(values.key)));
    show_check_value(ipekCheck_, values.ipek.empty()
                                     ? QString()
                                     : QStringLiteral("IPEK for KSN %1 KCV: %2")
                                           .arg(ksn_->text(), QString::fromStdString(values.ipek)));
}

void DukptPage::nextKsn() {
    const std::string ksn = ksn_->text().toStdString();
    // next_ksn_text() is given only text that passed this check; a refused KSN stays in the field
    // for correction.
    if (!keys::validate_ksn_text(ksn)) {
        refuse({EntryField::Ksn, keys::kKsnFormatMessage});
        return;
    }
    // Setting the text emits textChanged, so the check values follow the new KSN without a call
    // here.
    ksn_->setText(QString::fromStdString(keys::next_ksn_text(ksn)));
}

// Entries are copied out of the widgets and checked before the exchange starts, since the worker
// must not touch widgets. The lambda holds references to these locals, so they have to outlive
// run_key_exchange(), and the report is read only after it returns.
void DukptPage::onInject() {
    KeyTexts texts;
    keyParts_.effectiveKeys(texts);
    const std::string serial = serial_->text().toLocal8Bit().toStdString();
    const std::string ksn = ksn_->text().toStdString();
    const keys::EntryRefusal refusal =
        keys::check_inject_entries(serial, ksn, texts.part(0), texts.part(1));
    if (refusal.field != EntryField::None) {
        refuse(refusal);
        return;
    }
    // Built anew for each injection, so a ledger or station changed between two printers counts
    // for the next one.
    const ledger::InjectionSite site{
        ledger::station_ledger_location(services().ledger, *services().store).location,
        ledger::station_name(*services().store),
        serial::com_display_name(app::port_choice_device(app::current_port())), app::kVersion,
        app::os_user_name()};
    keys::InjectionReport report;
    const keys::InjectionRequest request{serial,        ksn,           keys::KsnRule::Given,
                                         texts.part(0), texts.part(1), inputType()};
    // The ledger is opened, used and closed on the worker: a server may answer slowly.
    run_key_exchange([&] {
        keys::GuardedInjection injection(site, log_.folder);
        report = injection.inject(request);
        // The outcome travels in the report; this value is not looked at.
        return 0;
    });
    showInjection(report);
}

// The report's lines, the ledger's note below the first; after a success the next KSN and an
// empty serial number for the next printer.
void DukptPage::showInjection(const keys::InjectionReport& report) {
    QStringList lines;
    for (const std::string& line : report.lines) {
        lines << QString::fromStdString(line);
    }
    // A refusal by the guard is shown with its own lines alone, without the ledger note or a
    // lost-line reason.
    if (report.outcome == keys::InjectOutcome::GuardRefused) {
        tell(lines.join(QLatin1Char('\n')));
        return;
    }
    // Inserting backwards at the same place keeps the note in order: lines X, Y with note A, B
    // become X, B, Y and then X, A, B, Y. Position 1 requires that the report has at least one
    // line.
    for (auto it = report.ledgerNote.rbegin(); it != report.ledgerNote.rend(); ++it) {
        lines.insert(1, QString::fromStdString(*it));
    }
    if (report.outcome == keys::InjectOutcome::LogNotWritable) {
        lines << QString::fromUtf8(app::log_folder_hint(true));
    }
    const QString message = lines.join(QLatin1Char('\n'));
    // After a failure the KSN and serial number stay, so the same printer can be tried again
    // without retyping. A log that could not be written ends here too, with its hint as the last
    // line.
    if (report.outcome != keys::InjectOutcome::Injected) {
        tell(with_line_lost(message));
        return;
    }
    tell(message);
    // This also renews the check values through textChanged. The key parts are left as they are
    // for the next printer.
    ksn_->setText(QString::fromStdString(report.nextKsn));
    serial_->clear();
    serial_->setFocus();
}

// Without an open port nothing is sent and the switch counts as failed. The exchanged flag keeps
// that case apart, because a reason for a lost line makes sense only after an exchange was tried.
void DukptPage::onSwitch(bool on) {
    bool succeeded = false;
    bool exchanged = false;
    if (serial::sharedPort.load() != serial::INVALID_PORT) {
        succeeded = run_exchange([on] { return keys::dukpt_enable(on ? "1" : "0"); }) == 0;
        exchanged = true;
    }
    const QString told = QString::fromStdString(keys::encryption_switch_message(on, succeeded));
    tell(succeeded || !exchanged ? told : with_line_lost(told));
}

// The test read waits up to 55 s for a swipe; the page says how long it may still wait.
void DukptPage::onTest() {
    KeyTexts texts;
    keyParts_.effectiveKeys(texts);
    const keys::EntryRefusal refusal = keys::check_test_entries(texts.part(0), texts.part(1));
    if (refusal.field != EntryField::None) {
        refuse(refusal);
        return;
    }
    auto display = std::make_unique<keys::MsrDisplayBuffer>();
    std::memset(display.get(), 0, sizeof(keys::MsrDisplayBuffer));
    // Declared after the buffer and therefore destroyed before it, so the card data is overwritten
    // while the memory is still owned. This covers the early return as well as the normal end,
    // where the dialog declared later is already gone.
    const crypto::WipeOnExit wipe(display.get(), sizeof(keys::MsrDisplayBuffer));
    bool read = false;
    {
        // The block ends the countdown before the failure message or the result dialog opens.
        const auto start = std::chrono::steady_clock::now();
        const WaitCountdown countdown(status_, [start] {
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            // With a limit of 55 s and 15000 ms gone, the line reads 40 s left.
            return QStringLiteral("Please swipe card... %1 s left")
                .arg(protocol::seconds_left(elapsed.count(), protocol::kCardReadMaxMs));
        });
        // Read here, on the page's own thread, so the worker gets a plain value.
        const KeyInputType type = inputType();
        run_key_exchange([&] {
            // The parts must be set before the read, which uses the key held by task_. Success
            // comes back through the read flag, not through the lambda's 0.
            task_->setKeyParts(texts.part(0), texts.part(1), type);
            read = task_->readCardForDisplay(*display);
            return 0;
        });
    }
    if (!read) {
        tell(with_line_lost(QString::fromUtf8(keys::kReadFailed)));
        return;
    }
    MsrMessageDialog dialog(*display, this);
    dialog.exec();
}

}  // namespace k40::gui
