/*
 * Passes the core's messages to the dialogs for as long as the sink object lives.
 */
#include "shell/message_sink.h"

#include <QApplication>

#include "shell/ui_thread.h"
#include "shell/user_dialogs.h"

namespace k40::gui {

GuiMessageSink::GuiMessageSink(UserDialogs& dialogs) : dialogs_(dialogs) {
    trace::set_message_sink(this);
}

GuiMessageSink::~GuiMessageSink() {
    trace::set_message_sink(nullptr);
}

void GuiMessageSink::showMessage(const std::string& text) {
    // The reference captures stay valid because this call blocks until the work has run.
    call_on_ui_thread(this, [&] {
        dialogs_.message(QApplication::activeWindow(), QString(), QString::fromStdString(text),
                         BoxIcon::Warning);
    });
}

}  // namespace k40::gui
