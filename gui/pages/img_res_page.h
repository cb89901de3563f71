// The IMG_RES page: a picture resource file (".pic" or ".ap2") from a list of 1 to 9 BMP files.
// It does not talk to the printer; Generate writes the file on a worker while the window waits.
#pragma once

#include "shell/page.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace k40::gui {

class FileList;

class ImgResPage : public K40Page {
    Q_OBJECT
  public:
    explicit ImgResPage(PageServices& services, QWidget* parent = nullptr);

    /// Appends the files as Add file... does (also for files dropped onto the list).
    void addFiles(const QStringList& paths);

    QRadioButton* oldButton() const { return old_; }
    QRadioButton* newButton() const { return new_; }
    QLineEdit* destinationEdit() const { return destination_; }
    QPushButton* browseButton() const { return browse_; }
    FileList* sourceList() const { return list_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* generateButton() const { return generate_; }

  private:
    QWidget* buildTypeGroup();
    QWidget* buildDestinationGroup();
    void onBrowse();
    void onAdd();
    void onDelete();
    void onGenerate();

    QRadioButton* old_;
    QRadioButton* new_;
    QLineEdit* destination_;
    QPushButton* browse_;
    FileList* list_;
    QPushButton* add_;
    QPushButton* delete_;
    QPushButton* generate_;
};

}  // namespace k40::gui
