// The core's messages for the user (assert_stop, the picture printing's messages) as message
// boxes, shown on the user-interface thread whichever thread sends them.
#pragma once

#include <QObject>

#include "trace/assertion.h"

namespace k40::gui {

class UserDialogs;

class GuiMessageSink : public QObject, public trace::MessageSink {
    Q_OBJECT
  public:
    /// Installs itself as the core's message sink until destroyed.
    explicit GuiMessageSink(UserDialogs& dialogs);
    ~GuiMessageSink() override;

    void showMessage(const std::string& text) override;

  private:
    UserDialogs& dialogs_;
};

}  // namespace k40::gui
