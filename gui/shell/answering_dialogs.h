// Dialogs for runs nobody watches (the pictures of the pages, the responsiveness benchmark):
// every question is answered Yes, nothing is shown, no file is chosen.
#pragma once

#include "shell/user_dialogs.h"

namespace k40::gui {

class AnsweringDialogs : public UserDialogs {
  public:
    void message(QWidget*, const QString&, const QString&, BoxIcon) override {}
    bool ask(QWidget*, const QString&, const QString&, BoxIcon) override { return true; }
    QStringList openFiles(QWidget*, const QString&, const QString&, bool, const QString&) override {
        return {};
    }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString chooseFolder(QWidget*, const QString&) override { return {}; }
};

}  // namespace k40::gui
