// The window's own file dialogs as a user meets them: an existing file typed in full opens
// whatever the filter shows, each filter is named once, and the first dialog starts in the
// user's Documents.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "shell/user_dialogs.h"

using namespace k40::gui;

namespace {

// The Firmware Loader's filter, as the page gives it.
const QString kFirmwareFilter = QStringLiteral(
    "All resource file(*.app;*.font;*.pic;*.ap2;*.res)|*.app;*.font;*.pic;*.ap2;*.res|"
    "All Files (*.*)|*.*||");

}  // namespace

class FileDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void typedExistingFileOpensWhateverTheFilter();
    void filtersAreNamedOnceAndTheFirstDialogStartsInDocuments();

  private:
    QTemporaryDir home_;
};

void FileDialogTest::initTestCase() {
    QVERIFY(home_.isValid());
    qputenv("HOME", home_.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("Documents")));
}

// "font.fon" is a font file to the printer, but the filter lists "*.font": typed in full once the
// folder is listed, it opens all the same.
void FileDialogTest::typedExistingFileOpensWhateverTheFilter() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString font = folder.filePath(QStringLiteral("font.fon"));
    for (const QString& path : {font, folder.filePath(QStringLiteral("fw.app"))}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("data");
    }

    bool openEnabled = false;
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        auto* files = dialog->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(name != nullptr && buttons != nullptr && files != nullptr);
        QPushButton* open = buttons->button(QDialogButtonBox::Open);
        // The folder as the user sees it: fw.app listed, font.fon not.
        QVERIFY(QTest::qWaitFor([&] { return files->model()->rowCount(files->rootIndex()) == 1; },
                                10000));
        name->setText(QDir::toNativeSeparators(font));
        openEnabled = QTest::qWaitFor([&] { return open->isEnabled(); }, 10000);
        if (openEnabled) {
            QTest::mouseClick(open, Qt::LeftButton);
        } else {
            dialog->reject();
        }
    });
    QtUserDialogs dialogs;
    const QStringList chosen =
        dialogs.openFiles(nullptr, kFirmwareFilter, QStringLiteral("app"), true, folder.path());
    QVERIFY2(openEnabled, "Open is enabled for the typed file");
    QCOMPARE(chosen, QStringList{QDir::fromNativeSeparators(font)});
}

void FileDialogTest::filtersAreNamedOnceAndTheFirstDialogStartsInDocuments() {
    const auto dialog = file_dialog(nullptr, kFirmwareFilter, QStringLiteral("app"), QString(),
                                    QFileDialog::AcceptOpen);
    dialog->show();
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types != nullptr);
    QStringList shown;
    for (int i = 0; i < types->count(); ++i) {
        shown << types->itemText(i);
    }
    QCOMPARE(shown,
             (QStringList{QStringLiteral("All resource file(*.app;*.font;*.pic;*.ap2;*.res)"),
                          QStringLiteral("All Files (*.*)")}));
    QCOMPARE(dialog->directory().absolutePath(),
             QDir(home_.filePath(QStringLiteral("Documents"))).absolutePath());
    dialog->close();
}

QTEST_MAIN(FileDialogTest)
#include "file_dialog_test.moc"
