// The port box of the Setting page: an editable combo box that asks for a fresh list each time
// its list opens.
#pragma once

#include <QComboBox>

namespace k40::gui {

class PortBox : public QComboBox {
    Q_OBJECT
  public:
    using QComboBox::QComboBox;

    void showPopup() override;

  signals:
    /// The list is about to open: the items may be renewed now.
    void aboutToShowList();
};

}  // namespace k40::gui
