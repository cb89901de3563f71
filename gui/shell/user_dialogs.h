// What a page shows or asks the user: message boxes and file dialogs. Pages call this interface
// only, so tests replace it and read what a user would have read.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

class QWidget;

namespace k40::gui {

enum class BoxIcon { None, Information, Warning, Question };

class UserDialogs {
  public:
    virtual ~UserDialogs() = default;

    /// A modal box with one OK button. An empty @p title stands for the application's name.
    virtual void message(QWidget* owner, const QString& title, const QString& text,
                         BoxIcon icon) = 0;
    /// A modal Yes/No question. @return true for Yes.
    virtual bool ask(QWidget* owner, const QString& title, const QString& text, BoxIcon icon) = 0;

    /// An open-file dialog that starts in @p folder ("" for the user's Documents). @p filter is
    /// in the form "Name(*.a;*.b)|*.a;*.b|All Files (*.*)|*.*||"; @p defaultSuffix is added to a
    /// name typed without one. An existing file typed in full is taken whatever the filter
    /// shows. @return the chosen files (full paths), empty when cancelled.
    virtual QStringList openFiles(QWidget* owner, const QString& filter,
                                  const QString& defaultSuffix, bool multiple,
                                  const QString& folder) = 0;
    /// A save-file dialog that starts in @p folder. @return the chosen path, empty when
    /// cancelled.
    virtual QString saveFile(QWidget* owner, const QString& filter, const QString& defaultSuffix,
                             const QString& folder) = 0;
    /// A folder dialog opened at @p start. @return the chosen folder, empty when cancelled.
    virtual QString chooseFolder(QWidget* owner, const QString& start) = 0;
};

/// The real dialogs: QMessageBox and QFileDialog.
class QtUserDialogs : public UserDialogs {
  public:
    void message(QWidget* owner, const QString& title, const QString& text, BoxIcon icon) override;
    bool ask(QWidget* owner, const QString& title, const QString& text, BoxIcon icon) override;
    QStringList openFiles(QWidget* owner, const QString& filter, const QString& defaultSuffix,
                          bool multiple, const QString& folder) override;
    QString saveFile(QWidget* owner, const QString& filter, const QString& defaultSuffix,
                     const QString& folder) override;
    QString chooseFolder(QWidget* owner, const QString& start) override;
};

/// The title of a box: @p title, or the application's name when it is empty.
QString box_title(const QString& title);

/// Turns a filter of the form "Name(*.a;*.b)|*.a;*.b|All Files (*.*)|*.*||" into the form of
/// the file dialog ("Name(*.a;*.b) (*.a *.b);;All Files (*.*) (*)"); the dialog shows only the
/// names ("Name(*.a;*.b)", "All Files (*.*)").
QString dialog_filter(const QString& filter);

/// The file dialog behind QtUserDialogs::openFiles and saveFile, for @p mode.
std::unique_ptr<QFileDialog> file_dialog(QWidget* owner, const QString& filter,
                                         const QString& defaultSuffix, const QString& folder,
                                         QFileDialog::AcceptMode mode);

/// @p path as the window shows it: with the system's own separators ("C:\Users\..." on
/// Windows). For display only: what is stored or opened keeps its own form.
QString shown_path(const QString& path);
QString shown_path(const std::string& path);  ///< a UTF-8 path

}  // namespace k40::gui
