// The dialogs of the window as a test drives them: every box is recorded, questions are answered
// from a script (Yes when the script is empty), file dialogs return the files set beforehand.
#pragma once

#include <QList>
#include <QStringList>

#include <deque>
#include <functional>

#include "shell/user_dialogs.h"

namespace k40::test {

struct ShownBox {
    QString title;  ///< as the user sees it (the application's name for an empty title)
    QString text;
    gui::BoxIcon icon = gui::BoxIcon::None;
    bool question = false;
};

class FakeDialogs : public gui::UserDialogs {
  public:
    void message(QWidget* owner, const QString& title, const QString& text,
                 gui::BoxIcon icon) override;
    bool ask(QWidget* owner, const QString& title, const QString& text, gui::BoxIcon icon) override;
    QStringList openFiles(QWidget* owner, const QString& filter, const QString& defaultSuffix,
                          bool multiple, const QString& folder) override;
    QString saveFile(QWidget* owner, const QString& filter, const QString& defaultSuffix,
                     const QString& folder) override;
    QString chooseFolder(QWidget* owner, const QString& start) override;

    /// Every box shown, in order.
    QList<ShownBox> boxes;
    /// Texts of the boxes shown, in order.
    QStringList texts() const;
    /// Runs while a question is open, before it is answered (the user taking time to answer).
    std::function<void()> whileAsking;
    /// Runs while a message box is open.
    std::function<void()> whileShowing;
    /// Answers for the next questions, in order (true: Yes).
    std::deque<bool> answers;
    /// What the next open-file dialogs return, one list each (empty: cancelled).
    std::deque<QStringList> filesToOpen;
    /// What the next save-file dialogs return, one each (none left: cancelled).
    std::deque<QString> filesToSave;
    /// The filters the file dialogs were opened with.
    QStringList filters;
    /// The folders the file dialogs started in.
    QStringList folders;
    int saveDialogs = 0;
    /// What the next folder dialogs return, one each (none left: cancelled), and where each
    /// opened.
    std::deque<QString> foldersToChoose;
    QStringList folderStarts;
};

}  // namespace k40::test
