// The port label of a page that talks to the printer ("COM3 is open!", "<path> is open!",
// "No port is open!"), and beside "No port is open!" a button that goes to the Setting page.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace k40::gui {

class PortStatus : public QWidget {
    Q_OBJECT
  public:
    explicit PortStatus(QWidget* parent = nullptr);

    /// Shows the port as it is now (app::current_port_status); the button only when no port is
    /// open.
    void refresh();

    QLabel* label() const { return label_; }
    QPushButton* settingButton() const { return settingButton_; }

  signals:
    /// The user asked for the Setting page.
    void settingPageRequested();

  private:
    QLabel* label_;
    QPushButton* settingButton_;
};

}  // namespace k40::gui
