/*
 * Lets the user compose up to three commands with data and sends them to the printer as one block
 * of bytes. A catalogue pick copies the entry's command into its row and its comment into the box
 * all rows share. Print turns the rows' texts into bytes of the locale's character set, has them
 * assembled with each row's conversion mode, and sends the result over the shared port in a single
 * exchange. rows_ ties this together: the build methods store the widgets there, and the pick and
 * print handlers find them again by row index.
 */
#include "pages/print_demo_page.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "print_demo_job.h"
#include "printing/print_command_catalogue.h"
#include "printing/typed_text_error.h"
#include "protocol/transactions.h"
#include "protocol/wait_time.h"
#include "serial/com_port.h"
#include "shell/exchange.h"
#include "shell/fonts.h"
#include "shell/page_controls.h"
#include "shell/port_status.h"
#include "shell/user_dialogs.h"
#include "shell/wait_countdown.h"
#include "trace/trace.h"

namespace k40::gui {

// The module name this file's trace lines carry, as they always have.
constexpr const char* kTraceModule = "PropPageDlgPrintingTest.cpp";
namespace {

using printing::PrintConvertMode;

// The order is that of the radio buttons: modes[m] of a row stands for kModes[m]. checkedMode()
// also counts on UnicodeToUtf8 being last.
constexpr std::array<PrintConvertMode, 4> kModes = {
    PrintConvertMode::NoConvert, PrintConvertMode::NativeToUtf8, PrintConvertMode::Hex,
    PrintConvertMode::UnicodeToUtf8};

// The hidden fourth row has shorter captions and three modes.
constexpr std::array<const char*, 3> kHiddenCaptions = {"&No conv", "&UTF8", "&HEX"};

// What the window's edits hold is what the printer gets: text in the locale's character set (the
// form k40ctl gets its arguments in), each line break as CR LF. A character that the character set
// cannot represent is malformed input.
std::string edit_bytes(const QString& text) {
    // Goes through plain LF first, so that a CR LF already in the text does not become CR CR LF:
    // "a\r\nb\nc" turns into "a\nb\nc" and then "a\r\nb\r\nc".
    QString crlf = text;
    crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray utf8 = crlf.toUtf8();
    std::string native;
    // The exception leaves the whole assembly at once; onPrint() catches it and shows the format
    // message.
    if (!printing::utf8_to_native(
            std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), native)) {
        throw printing::TypedTextError();
    }
    return native;
}

// The reverse of the line break step in edit_bytes(): CR LF becomes the plain LF used inside the
// edit.
QString shown_text(const char* utf8) {
    QString text = QString::fromUtf8(utf8);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Four lines of the font plus 10 pixels high. Tab leaves the field, so a tab character gets into
// the data only by pasting.
QPlainTextEdit* data_edit() {
    auto* edit = new QPlainTextEdit;
    edit->setFont(fixed_pitch_font());
    edit->setTabChangesFocus(true);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setMinimumWidth(220);
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 4 + 10);
    return edit;
}

// Item i is catalogue entry i, and onCataloguePick() uses the item index as the entry index.
// Sorting the box or adding items would break that; NoInsert keeps text typed into the editable
// box from becoming an item.
QComboBox* catalogue_box() {
    auto* box = new QComboBox;
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    for (int32_t i = 0; i < printing::PrintCommandCatalogue::size(); ++i) {
        box->insertItem(i, QString::fromUtf8(printing::PrintCommandCatalogue::entry(i).name));
    }
    // Adding the first item to an empty combo box selects it; this returns the box to no choice,
    // so it does not name an entry whose command was never filled in.
    box->setCurrentIndex(-1);
    box->setMinimumContentsLength(20);
    return box;
}

}  // namespace

PrintDemoPage::PrintDemoPage(PageServices& services, QWidget* parent)
    : K40Page(QStringLiteral("Print Demo "), services, parent),
      comment_(new QPlainTextEdit),
      printButton_(new QPushButton(QStringLiteral("&Print"))),
      portStatus_(makePortStatus()),
      waitLine_(new QLabel),
      cycles_(new QLineEdit(QStringLiteral("1"))) {
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < kRows - 1; ++i) {
        layout->addWidget(buildRow(i));
    }
    layout->addWidget(buildHiddenRow());

    comment_->setReadOnly(true);
    comment_->setFont(fixed_pitch_font());
    comment_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    comment_->setMinimumHeight(comment_->fontMetrics().lineSpacing() * 4 + 10);
    auto* bottom = new QHBoxLayout;
    auto* commentColumn = new QVBoxLayout;
    commentColumn->addWidget(buddy_label(QStringLiteral("Command Comment:"), comment_));
    commentColumn->addWidget(comment_, 1);
    bottom->addLayout(commentColumn, 1);
    auto* printColumn = new QVBoxLayout;
    printColumn->addStretch(1);
    printColumn->addWidget(portStatus_);
    printColumn->addWidget(printButton_, 0, Qt::AlignRight);
    printColumn->addWidget(waitLine_);
    name_value(waitLine_, QStringLiteral("Wait"));
    bottom->addLayout(printColumn);
    layout->addLayout(bottom, 1);

    connect(printButton_, &QPushButton::clicked, this, &PrintDemoPage::onPrint);
}

// Creates the widgets of one visible row and stores them in rows_[index], where onPrint() reads
// them. The index is counted from 0 and the caption from 1, so index 0 is "Print Command 1".
QWidget* PrintDemoPage::buildRow(int index) {
    Row& row = rows_[static_cast<size_t>(index)];
    const QString caption = QStringLiteral("Print Command %1").arg(index + 1);
    auto* box = new QWidget;
    box->setAccessibleName(caption);
    row.command = new QLineEdit;
    row.catalogue = catalogue_box();
    row.data = data_edit();
    name_control(row.catalogue, caption + QStringLiteral(" catalogue"));
    name_control(row.data, caption + QStringLiteral(" data"));

    auto* left = new QVBoxLayout;
    left->addWidget(buddy_label(caption, row.command));
    left->addWidget(row.command);
    left->addWidget(row.catalogue);
    left->addStretch(1);

    auto* modes = new QVBoxLayout;
    modes->setSpacing(2);
    // Makes the buttons of this row exclude one another; the box owns the group.
    auto* group = new QButtonGroup(box);
    for (size_t m = 0; m < kModes.size(); ++m) {
        row.modes[m] =
            new QRadioButton(QString::fromUtf8(printing::print_convert_caption(kModes[m])));
        group->addButton(row.modes[m]);
        modes->addWidget(row.modes[m]);
    }
    // One button must be checked from the start, because checkedMode() takes "none of the first
    // three" to mean UnicodeToUtf8.
    row.modes[0]->setChecked(true);

    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->addLayout(left);
    line->addWidget(row.data, 1);
    line->addLayout(modes);
    // activated comes only from a choice by the user, not from setCurrentIndex() in code. It also
    // comes when the same entry is chosen again, which restores a command edited in the meantime.
    connect(row.catalogue, &QComboBox::activated, this,
            [this, index](int entry) { onCataloguePick(index, entry); });
    return box;
}

// Filled and initialised like the others, never shown and never printed.
QWidget* PrintDemoPage::buildHiddenRow() {
    Row& row = rows_[kRows - 1];
    auto* box = new QWidget;
    row.command = new QLineEdit;
    row.catalogue = catalogue_box();
    row.data = data_edit();
    name_control(row.catalogue, QStringLiteral("Print Command 4 catalogue"));
    auto* line = new QHBoxLayout(box);
    line->addWidget(buddy_label(QStringLiteral("Print Command 4"), row.command));
    line->addWidget(row.command);
    line->addWidget(row.catalogue);
    line->addWidget(buddy_label(QStringLiteral("Data 4"), row.data));
    line->addWidget(row.data);
    line->addWidget(new QLabel(QStringLiteral("Convert to:")));
    auto* group = new QButtonGroup(box);
    // Fills only the first three places of row.modes; the fourth gets no button in this row.
    for (size_t m = 0; m < kHiddenCaptions.size(); ++m) {
        row.modes[m] = new QRadioButton(QString::fromUtf8(kHiddenCaptions[m]));
        group->addButton(row.modes[m]);
        line->addWidget(row.modes[m]);
    }
    row.modes[0]->setChecked(true);
    auto* cyclesBox = new QGroupBox(QStringLiteral("Print Cycles"));
    auto* cyclesLine = new QHBoxLayout(cyclesBox);
    cyclesLine->addWidget(cycles_);
    name_control(cycles_, QStringLiteral("Print Cycles"));
    line->addWidget(cyclesBox);
    connect(row.catalogue, &QComboBox::activated, this,
            [this](int entry) { onCataloguePick(kRows - 1, entry); });
    box->hide();
    return box;
}

void PrintDemoPage::onSetActive() {
    printButton_->setEnabled(portReady());
    portStatus_->refresh();
}

QLabel* PrintDemoPage::portLabel() const {
    return portStatus_->label();
}

// Replaces the row's command text and the shared comment, but leaves the row's data and conversion
// mode alone. An index outside the catalogue, such as -1 for no item, changes nothing.
void PrintDemoPage::onCataloguePick(int rowIndex, int entry) {
    if (entry < 0 || entry >= printing::PrintCommandCatalogue::size()) {
        return;
    }
    const printing::PrintCommandEntry& picked = printing::PrintCommandCatalogue::entry(entry);
    rows_[static_cast<size_t>(rowIndex)].command->setText(QString::fromUtf8(picked.command));
    comment_->setPlainText(shown_text(picked.comment));
    updateCommentScrollBar();
}

// The comment shows its scroll bar only when its lines do not fit.
void PrintDemoPage::updateCommentScrollBar() {
    // Measures the text now in the box, so it has to run after setPlainText().
    const int lines = comment_->document()->lineCount();
    const int lineHeight = comment_->fontMetrics().boundingRect(QStringLiteral("abc")).height();
    const int areaHeight = comment_->viewport()->height();
    trace::trace_printf("%d:%s,%d,in OnEnChangeEditCmdComment %d,%d,%d\n", TRACE_AT(kTraceModule),
                        lines, lineHeight, areaHeight);
    // Allows 18 pixels of overflow before the bar appears. With 16-pixel lines and an area of 80,
    // six lines (96) stay within 98 and show no bar, while seven (112) do.
    comment_->setVerticalScrollBarPolicy(
        lines * lineHeight > areaHeight + 18 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

// Looks at the first three buttons only and takes the last mode as what remains. The fourth
// button, which the hidden row does not have, is therefore never touched.
PrintConvertMode PrintDemoPage::checkedMode(int rowIndex) const {
    const Row& row = rows_[static_cast<size_t>(rowIndex)];
    for (size_t m = 0; m + 1 < kModes.size(); ++m) {
        if (row.modes[m]->isChecked()) {
            return kModes[m];
        }
    }
    return PrintConvertMode::UnicodeToUtf8;
}

void PrintDemoPage::onPrint() {
    // All rows are converted and assembled before anything is sent, so one character that cannot
    // be represented, in any row, stops the whole print and not just its own row.
    std::vector<uint8_t> bytes;
    try {
        std::vector<printing::PrintRow> printRows;
        for (int i = 0; i < kRows - 1; ++i) {
            const Row& row = rows_[static_cast<size_t>(i)];
            printRows.push_back({edit_bytes(row.command->text()),
                                 edit_bytes(row.data->toPlainText()), checkedMode(i)});
        }
        bytes = printing::assemble_print_rows(printRows);
    } catch (const printing::TypedTextError&) {
        dialogs().message(this, QString(), QString::fromUtf8(kInputCharFormatError),
                          BoxIcon::Warning);
        return;
    }
    int32_t result = 0;
    {
        // The expected wait is worked out from the number of bytes and the current baud rate. The
        // block ends the countdown before a message box can open below.
        const WaitCountdown countdown(
            waitLine_, protocol::print_wait_ms(1, bytes.size(), serial::baudRate.load()));
        // The lambda only refers to bytes, which works because run_exchange() returns the result
        // of the call and bytes lives until onPrint() ends.
        result = run_exchange([&bytes] {
            return protocol::k40_print_text(static_cast<uint32_t>(bytes.size()), bytes.data(),
                                            serial::sharedPort.load());
        });
    }
    // Only a negative result counts as a failure; otherwise the page shows no message.
    if (result < 0) {
        // A printer that never answered gets a hint below the message; a lost line its reason.
        QString text = QString::fromUtf8(kPrintTextError);
        if (exchange_line_lost().isEmpty()) {
            text += QString::fromStdString(protocol::print_failure_hint(result));
        }
        dialogs().message(this, QString(), with_line_lost(text), BoxIcon::Warning);
    }
}

}  // namespace k40::gui
