/*
 * Each call records its arguments first and only then takes its result from the front of a queue,
 * so cancelled dialogs leave a record too.
 */
#include "fake_dialogs.h"

namespace k40::test {

void FakeDialogs::message(QWidget*, const QString& title, const QString& text, gui::BoxIcon icon) {
    boxes.append({gui::box_title(title), text, icon, false});
    if (whileShowing) {
        whileShowing();
    }
}

bool FakeDialogs::ask(QWidget*, const QString& title, const QString& text, gui::BoxIcon icon) {
    boxes.append({gui::box_title(title), text, icon, true});
    if (whileAsking) {
        whileAsking();
    }
    // Looked at only after the hook has run, so an answer queued by whileAsking counts for this
    // very question. With answers {false}, the first question gets No and the next Yes.
    if (answers.empty()) {
        return true;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

QStringList FakeDialogs::openFiles(QWidget*, const QString& filter, const QString&, bool,
                                   const QString& folder) {
    filters << filter;
    folders << folder;
    if (filesToOpen.empty()) {
        return {};
    }
    QStringList files = filesToOpen.front();
    filesToOpen.pop_front();
    return files;
}

QString FakeDialogs::saveFile(QWidget*, const QString& filter, const QString&,
                              const QString& folder) {
    filters << filter;
    folders << folder;
    // openFiles() appends to the same filters and folders, so only this count tells how many
    // entries came from save dialogs.
    ++saveDialogs;
    if (filesToSave.empty()) {
        return {};
    }
    QString file = filesToSave.front();
    filesToSave.pop_front();
    return file;
}

QString FakeDialogs::chooseFolder(QWidget*, const QString& start) {
    folderStarts << start;
    if (foldersToChoose.empty()) {
        return {};
    }
    QString folder = foldersToChoose.front();
    foldersToChoose.pop_front();
    return folder;
}

QStringList FakeDialogs::texts() const {
    QStringList all;
    // Messages and questions are mixed here; ShownBox::question tells them apart.
    for (const ShownBox& box : boxes) {
        all << box.text;
    }
    return all;
}

}  // namespace k40::test
