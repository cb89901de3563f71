// The Print Demo page: three rows of a command (hexadecimal, or picked from the catalogue) and
// data with its conversion, printed as one print; a hidden fourth row and print cycles field
// that take no part.
#pragma once

#include <array>

#include "printing/print_conversion.h"
#include "shell/page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace k40::gui {

class PortStatus;

inline constexpr const char* kInputCharFormatError = "input char format error";
inline constexpr const char* kPrintTextError = "k40_print_text meet error\r\n";

class PrintDemoPage : public K40Page {
    Q_OBJECT
  public:
    struct Row {
        QLineEdit* command = nullptr;
        QComboBox* catalogue = nullptr;
        QPlainTextEdit* data = nullptr;
        std::array<QRadioButton*, 4> modes{};  ///< in the order of PrintConvertMode
    };
    static constexpr int kRows = 4;  ///< the fourth stays hidden

    explicit PrintDemoPage(PageServices& services, QWidget* parent = nullptr);

    void onSetActive() override;

    const Row& row(int index) const { return rows_[static_cast<size_t>(index)]; }
    QPlainTextEdit* commentBox() const { return comment_; }
    QPushButton* printButton() const { return printButton_; }
    QLabel* portLabel() const;
    PortStatus* portStatus() const { return portStatus_; }
    /// The line that says how long a print may still wait for the printer.
    QLabel* waitLine() const { return waitLine_; }
    QLineEdit* printCycles() const { return cycles_; }

  private:
    QWidget* buildRow(int index);
    QWidget* buildHiddenRow();
    void onCataloguePick(int rowIndex, int entry);
    void updateCommentScrollBar();
    void onPrint();
    printing::PrintConvertMode checkedMode(int rowIndex) const;

    std::array<Row, kRows> rows_;
    QPlainTextEdit* comment_;
    QPushButton* printButton_;
    PortStatus* portStatus_;
    QLabel* waitLine_;
    QLineEdit* cycles_;
};

}  // namespace k40::gui
