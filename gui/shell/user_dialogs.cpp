#include "shell/user_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <memory>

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

QFileDialog* file_dialog(QWidget* owner, const QString& filter, const QString& defaultSuffix,
                         const QString& folder) {
    auto* dialog = new QFileDialog(owner, QString(), folder);
    dialog->setNameFilter(dialog_filter(filter));
    dialog->setDefaultSuffix(defaultSuffix);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    return dialog;
}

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
    std::unique_ptr<QFileDialog> dialog(file_dialog(owner, filter, defaultSuffix, folder));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    return dialog->exec() == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
}

QString QtUserDialogs::saveFile(QWidget* owner, const QString& filter, const QString& defaultSuffix,
                                const QString& folder) {
    std::unique_ptr<QFileDialog> dialog(file_dialog(owner, filter, defaultSuffix, folder));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return {};
    }
    return dialog->selectedFiles().first();
}

QString QtUserDialogs::chooseFolder(QWidget* owner, const QString& start) {
    return QFileDialog::getExistingDirectory(owner, QString(), start);
}

}  // namespace k40::gui
