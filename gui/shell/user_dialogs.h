// What a page shows or asks the user: message boxes and file dialogs. Pages call this interface
// only, so tests replace it and read what a user would have read.
#pragma once

#include <QString>
#include <QStringList>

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

    /// An open-file dialog that starts in @p folder ("" for the system's choice). @p filter is
    /// in the form "Name(*.a;*.b)|*.a;*.b|All Files (*.*)|*.*||"; @p defaultSuffix is added to a
    /// name typed without one. @return the chosen files (full paths), empty when cancelled.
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
/// the file dialog ("Name(*.a;*.b) (*.a *.b);;All Files (*.*) (*)").
QString dialog_filter(const QString& filter);

}  // namespace k40::gui
