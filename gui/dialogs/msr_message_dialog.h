// The MSR Message dialog: the three tracks of a test read, each in a read-only box, and OK. The
// DUKPT page opens it modally after a successful encrypted card read.
#pragma once

#include <QDialog>

#include <array>

#include "keys/dukpt_task.h"

class QPlainTextEdit;
class QPushButton;

namespace k40::gui {

inline constexpr const char* kMsrMessageCaption = "MSR Message";

class MsrMessageDialog : public QDialog {
    Q_OBJECT
  public:
    /// Shows the three zero-terminated texts of @p display; the buffer is not changed.
    explicit MsrMessageDialog(const keys::MsrDisplayBuffer& display, QWidget* parent = nullptr);

    QPlainTextEdit* trackBox(int track) const { return boxes_[static_cast<size_t>(track)]; }
    QPushButton* okButton() const { return ok_; }

  private:
    std::array<QPlainTextEdit*, 3> boxes_{};
    QPushButton* ok_;
};

}  // namespace k40::gui
