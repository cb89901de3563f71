/*
 * Lets the user choose a serial port and baud rate, opens and closes the one port shared by the
 * program, and edits two checked numbers. A choice flows from the box text through the parsers in
 * app:: into an open call on a worker thread, and showPortState then draws the buttons and boxes
 * from serial::sharedPort. The page keeps no open flag of its own, so onSetActive must refresh it
 * after the port was opened or closed elsewhere. Refilling the port list is separate from that
 * state and can happen at any moment, including while the user types.
 */
#include "pages/setting_page.h"

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "connection_settings.h"
#include "download/download_thread.h"
#include "serial/com_port.h"
#include "serial/serial_devices.h"
#include "setting_job.h"
#include "shell/exchange.h"
#include "shell/page_controls.h"
#include "shell/user_dialogs.h"
#include "widgets/port_box.h"

namespace k40::gui {
namespace {

// The box is disabled, so its selection only informs: no code in this page reads it back or passes
// it to the port.
QComboBox* fixed_box(const QStringList& items, int selected) {
    auto* box = new QComboBox;
    box->addItems(items);
    box->setCurrentIndex(selected);
    box->setEnabled(false);
    return box;
}

// The label starts empty and without a parent; the grid in buildNumberGroup takes ownership of it.
QLabel* prompt_label() {
    auto* label = new QLabel;
    label->setStyleSheet(QStringLiteral("color: #b00020;"));
    label->setWordWrap(true);
    return label;
}

}  // namespace

// The widgets are made without a parent in the initializer list and get one when the build
// functions put them into a layout. The boxes must be filled before showPortState runs, because it
// searches their entries for the open port and its rate.
SettingPage::SettingPage(PageServices& services, QWidget* parent)
    : K40Page(QStringLiteral("Setting"), services, parent),
      portBox_(new PortBox),
      deviceWatcher_(new QFileSystemWatcher(this)),
      baudBox_(new QComboBox),
      frameSizeEdit_(new QLineEdit),
      timeoutEdit_(new QLineEdit),
      frameSizePrompt_(prompt_label()),
      timeoutPrompt_(prompt_label()),
      openButton_(new QPushButton(QStringLiteral("&Open port"))),
      closeButton_(new QPushButton(QStringLiteral("&Close port"))),
      stationButton_(new QPushButton(QStringLiteral("S&tation..."))) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildPortGroup());
    layout->addWidget(buildLineGroup());
    layout->addWidget(buildNumberGroup());
    layout->addStretch(1);
    layout->addWidget(stationButton_, 0, Qt::AlignRight);
    stationButton_->setAccessibleDescription(
        QStringLiteral("Open the station window: several printers through one job at once"));
    connect(stationButton_, &QPushButton::clicked, this, &SettingPage::stationRequested);

    // The order must stay that of app::baudChoices, since onBaudChosen uses the box index directly
    // as an index into that array.
    for (int32_t rate : app::baudChoices) {
        baudBox_->addItem(QString::number(rate));
    }
    // This is only the selection shown at first: serial::baudRate is not written here, and
    // showPortState replaces the selection when a port is open at a listed rate.
    baudBox_->setCurrentIndex(4);
    setDeviceFolders(devDir_, sysfsTtyDir_);
    showPortState();

    // The list is renewed when a device comes or goes, and each time it opens.
    connect(deviceWatcher_, &QFileSystemWatcher::directoryChanged, this, &SettingPage::fillPortBox);
    connect(portBox_, &PortBox::aboutToShowList, this, &SettingPage::fillPortBox);
    connect(openButton_, &QPushButton::clicked, this, &SettingPage::onOpen);
    connect(closeButton_, &QPushButton::clicked, this, &SettingPage::onClose);
    // The signal activated comes from the user's picks and not from setCurrentIndex, so
    // showPortState can select a rate without writing it back. In the same way textEdited ignores
    // the setText calls of setStartupValues.
    connect(baudBox_, &QComboBox::activated, this, &SettingPage::onBaudChosen);
    connect(frameSizeEdit_, &QLineEdit::textEdited, this, &SettingPage::onNumbersEdited);
    connect(timeoutEdit_, &QLineEdit::textEdited, this, &SettingPage::onNumbersEdited);
}

QWidget* SettingPage::buildPortGroup() {
    auto* group = new QGroupBox;
    auto* row = new QHBoxLayout(group);
    portBox_->setEditable(true);
    // Without NoInsert, Enter on a typed device path would add it to the list as an entry.
    portBox_->setInsertPolicy(QComboBox::NoInsert);
    portBox_->setMinimumContentsLength(28);
    portBox_->setToolTip(QStringLiteral(
        "A serial device found on this computer, COM1 to COM50, or a device path typed in"));
    row->addWidget(buddy_label(QStringLiteral("Port:"), portBox_));
    row->addWidget(portBox_, 1);
    row->addWidget(openButton_);
    row->addWidget(closeButton_);
    return group;
}

QWidget* SettingPage::buildLineGroup() {
    auto* group = new QGroupBox;
    auto* grid = new QGridLayout(group);
    baudBox_->setEditable(true);
    baudBox_->setInsertPolicy(QComboBox::NoInsert);
    const struct {
        const char* label;
        QComboBox* box;
    } rows[] = {
        {"Baudrate:", baudBox_},
        {"Data bits:", fixed_box({QStringLiteral("7bits"), QStringLiteral("8bits")}, 1)},
        {"Stop bits:",
         fixed_box({QStringLiteral("1bits"), QStringLiteral("1.5bits"), QStringLiteral("2bits")},
                   0)},
        {"Parity:",
         fixed_box({QStringLiteral("no"), QStringLiteral("even"), QStringLiteral("odd")}, 0)},
        {"Flow control:", fixed_box({QStringLiteral("no"), QStringLiteral("software")}, 0)},
    };
    int line = 0;
    for (const auto& entry : rows) {
        grid->addWidget(buddy_label(QString::fromUtf8(entry.label), entry.box), line, 0);
        grid->addWidget(entry.box, line, 1);
        ++line;
    }
    // Column 2 is empty and takes the spare width, which keeps the boxes next to their labels.
    grid->setColumnStretch(2, 1);
    return group;
}

QWidget* SettingPage::buildNumberGroup() {
    auto* group = new QGroupBox;
    auto* grid = new QGridLayout(group);
    frameSizeEdit_->setMaximumWidth(90);
    timeoutEdit_->setMaximumWidth(90);
    grid->addWidget(buddy_label(QStringLiteral("Maximum \nframe size:"), frameSizeEdit_), 0, 0);
    grid->addWidget(frameSizeEdit_, 0, 1);
    grid->addWidget(frameSizePrompt_, 0, 2);
    grid->addWidget(buddy_label(QStringLiteral("Timeout:"), timeoutEdit_), 1, 0);
    grid->addWidget(timeoutEdit_, 1, 1);
    grid->addWidget(timeoutPrompt_, 1, 2);
    grid->setColumnStretch(2, 1);
    return group;
}

// The values are taken as they come, without a range check. Since setText does not run
// onNumbersEdited, prompts left from earlier typing have to be cleared here.
void SettingPage::setStartupValues(int32_t frameSize, int32_t timeoutSetting) {
    frameSize_ = frameSize;
    timeoutSetting_ = timeoutSetting;
    frameSizeEdit_->setText(QString::number(frameSize));
    timeoutEdit_->setText(QString::number(timeoutSetting));
    frameSizePrompt_->clear();
    timeoutPrompt_->clear();
}

QComboBox* SettingPage::portBox() const {
    return portBox_;
}

void SettingPage::setDeviceFolders(const QString& devDir, const QString& sysfsTtyDir) {
    // Folders watched before are dropped first, otherwise changes in the old tree would still
    // refill the box. The check is there because removePaths warns when its list is empty.
    if (!deviceWatcher_->directories().isEmpty()) {
        deviceWatcher_->removePaths(deviceWatcher_->directories());
    }
    devDir_ = devDir;
    sysfsTtyDir_ = sysfsTtyDir;
#ifndef _WIN32
    // On Windows no folder is watched; there the list is renewed when it opens and when the page
    // becomes active.
    deviceWatcher_->addPath(devDir_);
#endif
    fillPortBox();
}

void SettingPage::onSetActive() {
    fillPortBox();
    showPortState();
}

// The devices present first, then COM1 to COM50. What the user typed or chose survives a refill.
void SettingPage::fillPortBox() {
    const QString typed = portBox_->currentText();
    // Clearing and refilling changes the current entry several times; the blocker keeps these
    // steps from reaching listeners as if the user had chosen something.
    const QSignalBlocker blocker(portBox_);
    portBox_->clear();
#ifdef _WIN32
    const auto devices = serial::list_serial_devices();
#else
    const auto devices =
        serial::list_serial_devices(devDir_.toStdString(), sysfsTtyDir_.toStdString());
#endif
    for (const std::string& text : app::port_list_texts(devices)) {
        portBox_->addItem(QString::fromStdString(text));
        const auto choice = app::port_choice_from_text(text);
        if (choice && choice->isNumbered()) {
            // The tooltip of a numbered entry names the device behind it; count() - 1 is the entry
            // just added.
            portBox_->setItemData(portBox_->count() - 1,
                                  QString::fromStdString(app::port_choice_device(*choice)),
                                  Qt::ToolTipRole);
        }
    }
    // The index goes first, because setting it rewrites the edit text. For a typed path that is
    // not listed, findText gives -1, which empties the field, and setEditText then puts the path
    // back. An empty field also stays empty this way, although addItem selects the first entry of
    // an empty box by itself.
    portBox_->setCurrentIndex(portBox_->findText(typed));
    portBox_->setEditText(typed);
}

// The entry that names the open port, or -1.
int SettingPage::indexOfOpenPort() const {
    for (int i = 0; i < portBox_->count(); ++i) {
        // Parsed choices are compared, not texts, so an entry matches whatever else its text
        // shows. Text that parses to no choice never equals the open port.
        if (app::port_choice_from_text(portBox_->itemText(i).toStdString()) ==
            app::current_port()) {
            return i;
        }
    }
    return -1;
}

void SettingPage::showPortState() {
    const bool open = serial::sharedPort.load() != serial::INVALID_PORT;
    openButton_->setEnabled(!open);
    closeButton_->setEnabled(open);
    if (!open) {
        return;
    }
    const app::PortChoice& port = app::current_port();
    const QSignalBlocker blocker(portBox_);
    portBox_->setCurrentIndex(indexOfOpenPort());
    // A port opened by path may have no entry, which leaves index -1 and an empty field, so its
    // path is written out. A numbered port keeps the text of its entry.
    if (!port.isNumbered()) {
        portBox_->setEditText(QString::fromStdString(port.path));
    }
    const int baud = baudBox_->findText(QString::number(serial::baudRate.load()));
    // A rate outside the list, for example one typed in, leaves the box as it is.
    if (baud >= 0) {
        baudBox_->setCurrentIndex(baud);
    }
}

void SettingPage::onOpen() {
    const auto choice = app::port_choice_from_text(portBox_->currentText().toStdString());
    if (!choice) {
        dialogs().message(this, QString::fromUtf8(app::kSettingTitle),
                          QString::fromUtf8(app::kNoPortSelected), BoxIcon::Information);
        return;
    }
    // A port that is already open is left alone without a message; it has to be closed before
    // another can be opened.
    if (serial::sharedPort.load() != serial::INVALID_PORT) {
        return;
    }
    const auto baud = app::baud_choice_from_text(baudBox_->currentText().toStdString());
    if (!baud) {
        dialogs().message(this, QString::fromUtf8(app::kSettingTitle),
                          QString::fromUtf8(app::kChooseBaudRate), BoxIcon::Information);
        return;
    }
    app::PortOpenOutcome outcome;
    // Opening runs on a worker so that the window keeps repainting. The captures by reference hold
    // because run_exchange returns only after the worker has ended.
    run_exchange([&] {
        if (services().storePort) {
            outcome = app::open_and_store_port(*services().store, *choice, *baud, timeoutSetting_,
                                               frameSize_);
        } else {
            // open_shared_port gets no rate as an argument, so the rate has to be in
            // serial::baudRate before the call. Nothing goes to the settings store on this path,
            // which the simulated printer uses.
            serial::baudRate = *baud;
            outcome = app::open_shared_port(*choice);
        }
        return 0;
    });
    if (!outcome.opened) {
        dialogs().message(this, QString(), port_failure_text(outcome), BoxIcon::Warning);
        return;
    }
    showPortState();
}

void SettingPage::onClose() {
    // The page changes only when the call reports success; otherwise the buttons keep showing the
    // port as open.
    if (app::close_shared_port(services().downloadRunning())) {
        showPortState();
    }
}

void SettingPage::onBaudChosen(int index) {
    if (index >= 0 && index < static_cast<int>(app::baudChoices.size())) {
        serial::baudRate = app::baudChoices[static_cast<size_t>(index)];
    }
}

// Both fields are checked on every keystroke; a field in error keeps its last good value.
void SettingPage::onNumbersEdited() {
    frameSizePrompt_->setText(QString::fromStdString(app::integer_field_prompt(
        frameSizeEdit_->text().toStdString(), app::kFrameSizeMin, app::kFrameSizeMax, frameSize_)));
    timeoutPrompt_->setText(QString::fromStdString(app::integer_field_prompt(
        timeoutEdit_->text().toStdString(), app::kTimeoutMin, app::kTimeoutMax, timeoutSetting_)));
    // Downloads get the last good size, even while the field shows an error. The timeout is not
    // published here; onOpen passes it on when it stores the port.
    download::frameSize = frameSize_;
}

}  // namespace k40::gui
