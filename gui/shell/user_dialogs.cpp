#include "shell/user_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include <algorithm>

namespace k40::gui {
namespace {

QMessageBox::Icon box_icon(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Information:
            return QMessageBox::Information;
        case BoxIcon::Warning:
            return QMessageBox::Warning;
        case BoxIcon::Question:
            return QMessageBox::Question;
        case BoxIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// The text of a message box keeps its CR LF line ends as one line break each.
QString box_text(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

// Qt's own dialog enables Open only for names its filter shows, while the system's dialogs open
// any existing file typed in full (its type is known by the name, not by the filter: "font.fon"
// beside a "*.font" filter). Here Open is enabled again whenever the typed names are existing
// files; accepting them is then Qt's own.
class OpenFileDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;

  protected:
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        if (openButton_ != nullptr) {
            return;
        }
        nameEdit_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        openButton_ = buttons != nullptr ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (nameEdit_ == nullptr || openButton_ == nullptr) {
            return;  // the system's own dialog
        }
        openButton_->installEventFilter(this);
        // Connected after Qt's own check of the name, so this runs last.
        connect(nameEdit_, &QLineEdit::textChanged, this, [this] { enableForTypedFiles(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == openButton_ && event->type() == QEvent::EnabledChange) {
            enableForTypedFiles();
        }
        return QFileDialog::eventFilter(watched, event);
    }

  private:
    void enableForTypedFiles() {
        if (openButton_->isEnabled() || nameEdit_->text().trimmed().isEmpty()) {
            return;
        }
        const QStringList files = selectedFiles();
        const bool allExist =
            !files.isEmpty() && std::all_of(files.begin(), files.end(), [](const QString& file) {
                return QFileInfo(file).isFile();
            });
        if (allExist) {
            openButton_->setEnabled(true);
        }
    }

    QLineEdit* nameEdit_ = nullptr;
    QPushButton* openButton_ = nullptr;
};

// A box shown while the wait cursor is up (a message of a running exchange) shows the arrow.
class ArrowWhileShown {
  public:
    ArrowWhileShown() : waiting_(QApplication::overrideCursor() != nullptr) {
        if (waiting_) {
            QApplication::setOverrideCursor(Qt::ArrowCursor);
        }
    }
    ~ArrowWhileShown() {
        if (waiting_) {
            QApplication::restoreOverrideCursor();
        }
    }
    ArrowWhileShown(const ArrowWhileShown&) = delete;
    ArrowWhileShown& operator=(const ArrowWhileShown&) = delete;

  private:
    bool waiting_;
};

}  // namespace

QString box_title(const QString& title) {
    return title.isEmpty() ? QApplication::applicationName() : title;
}

std::unique_ptr<QFileDialog> file_dialog(QWidget* owner, const QString& filter,
                                         const QString& defaultSuffix, const QString& folder,
                                         QFileDialog::AcceptMode mode) {
    // The first dialog starts in the user's Documents, not in the folder the program runs in.
    const QString start = folder.isEmpty()
                              ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                              : folder;
    std::unique_ptr<QFileDialog> dialog =
        mode == QFileDialog::AcceptOpen ? std::make_unique<OpenFileDialog>(owner, QString(), start)
                                        : std::make_unique<QFileDialog>(owner, QString(), start);
    // The filter names carry their patterns already: the dialog shows the names only.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilter(dialog_filter(filter));
    dialog->setDefaultSuffix(defaultSuffix);
    dialog->setAcceptMode(mode);
    return dialog;
}

QString shown_path(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString shown_path(const std::string& path) {
    return shown_path(QString::fromStdString(path));
}

QString dialog_filter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        patterns.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

void QtUserDialogs::message(QWidget* owner, const QString& title, const QString& text,
                            BoxIcon icon) {
    const ArrowWhileShown arrow;
    QMessageBox box(box_icon(icon), box_title(title), box_text(text), QMessageBox::Ok, owner);
    box.exec();
}

bool QtUserDialogs::ask(QWidget* owner, const QString& title, const QString& text, BoxIcon icon) {
    const ArrowWhileShown arrow;
    QMessageBox box(box_icon(icon), box_title(title), box_text(text),
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QStringList QtUserDialogs::openFiles(QWidget* owner, const QString& filter,
                                     const QString& defaultSuffix, bool multiple,
                                     const QString& folder) {
    const auto dialog = file_dialog(owner, filter, defaultSuffix, folder, QFileDialog::AcceptOpen);
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    return dialog->exec() == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
}

QString QtUserDialogs::saveFile(QWidget* owner, const QString& filter, const QString& defaultSuffix,
                                const QString& folder) {
    const auto dialog = file_dialog(owner, filter, defaultSuffix, folder, QFileDialog::AcceptSave);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return {};
    }
    return dialog->selectedFiles().first();
}

QString QtUserDialogs::chooseFolder(QWidget* owner, const QString& start) {
    return QFileDialog::getExistingDirectory(
        owner, QString(),
        start.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                        : start);
}

}  // namespace k40::gui
