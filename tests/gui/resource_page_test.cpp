// The IMG_RES page: the destination name test of Generate, the 1 to 9 pictures, the list's
// numbering with adding, dropping and deleting, and a failed generation that keeps the earlier
// file.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "imaging/flash_resources.h"
#include "pages/img_res_page.h"
#include "widgets/file_list.h"
#include "window_fixture.h"

using namespace k40;
using namespace k40::gui;
using k40::test::WindowFixture;

namespace {

// Clicks through the IMG_RES page with fake dialogs in place of the file pickers, then judges the
// outcome by the boxes shown, the list's rows and the files on disk. Each test and data row starts
// with a new window and an empty list. add() queues the names the next open dialog hands back and
// clicks Add; generate() sets the form and the destination and clicks Generate, so pictures have
// to be added first unless the refusal is wanted. Where the bytes matter, the page's file is
// compared with one the imaging library writes directly.
QString picture() {
    return WindowFixture::dataPath(QStringLiteral("bmp/pic16x2.bmp"));
}

// Gives an empty array for a file that cannot be opened as well as for an empty one, so two
// missing files compare equal; a caller needs another check, such as the success box, that there
// is a file.
QByteArray slurp(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class ResourcePageTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup() { fixture_.reset(); }

    void destinationNameTest_data();
    void destinationNameTest();
    void oneToNinePictures();
    void listNumbersRowsAddedDroppedAndLeft();
    void failedGenerationKeepsTheEarlierFile();
    void picturesTooLargeForTheFileAreRefusedAtOnce();
    void browseOffersTheChosenType();

  private:
    ImgResPage& page() { return fixture_->window().resourcePage(); }
    QStringList rows() const;
    void add(const QStringList& files);
    void generate(bool newForm, const QString& destination);
    std::unique_ptr<WindowFixture> fixture_;
};

void ResourcePageTest::init() {
    fixture_ = std::make_unique<WindowFixture>();
    fixture_->start();
    QVERIFY(fixture_->showPage(page()));
    // Old is checked at the start; browseOffersTheChosenType relies on it for its first filter.
    QVERIFY(page().oldButton()->isChecked());
}

// Each row reads as number, space, path, for example "0 /p/a.bmp", so one comparison covers both
// the numbering and the order.
QStringList ResourcePageTest::rows() const {
    QStringList texts;
    FileList* list = fixture_->window().resourcePage().sourceList();
    for (int row = 0; row < list->rowCount(); ++row) {
        texts << list->item(row, 0)->text() + QLatin1Char(' ') + list->item(row, 1)->text();
    }
    return texts;
}

void ResourcePageTest::add(const QStringList& files) {
    // Queued before the click, because the page asks for the files while the click is being
    // handled.
    fixture_->dialogs.filesToOpen.push_back(files);
    QTest::mouseClick(page().addButton(), Qt::LeftButton);
}

void ResourcePageTest::generate(bool newForm, const QString& destination) {
    (newForm ? page().newButton() : page().oldButton())->setChecked(true);
    page().destinationEdit()->setText(destination);
    QTest::mouseClick(page().generateButton(), Qt::LeftButton);
}

void ResourcePageTest::destinationNameTest_data() {
    QTest::addColumn<bool>("newForm");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    // Upper case passes, so the case of the name is ignored.
    QTest::newRow("Old logo.PIC") << false << "logo.PIC" << true;
    QTest::newRow("Old logo.ap2") << false << "logo.ap2" << false;
    QTest::newRow("New logo.ap2") << true << "logo.ap2" << true;
    QTest::newRow("New logo.pic") << true << "logo.pic" << false;
    // This name and the next pass without ending in .pic, so Old does not demand the exact
    // extension.
    QTest::newRow("Old logo.pict") << false << "logo.pict" << true;
    QTest::newRow("Old picture") << false << "picture" << true;
    QTest::newRow("Old empty") << false << "" << false;
    QTest::newRow("New empty") << true << "" << false;
}

void ResourcePageTest::destinationNameTest() {
    QFETCH(bool, newForm);
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    // With no picture in the list the count would be refused, and the name test would not show.
    add({picture()});
    fixture_->workInTempFolder();  // names as typed, relative to the working folder
    generate(newForm, name);
    QCOMPARE(fixture_->dialogs.boxes.size(), 1);
    const test::ShownBox& box = fixture_->dialogs.boxes[0];
    if (accepted) {
        QCOMPARE(box.text, QStringLiteral("generate resource file succeed!"));
        QCOMPARE(box.title, QStringLiteral("Generate Resource File"));
        QCOMPARE(box.icon, BoxIcon::Information);
        QVERIFY(QFile::exists(name));
    } else {
        QCOMPARE(box.text, QStringLiteral("please input correct dest resource file name"));
        QCOMPARE(box.title, QStringLiteral("k40-device-manager"));
        // An empty name stands for no file, so there is nothing to look for.
        QVERIFY(name.isEmpty() || !QFile::exists(name));
    }
}

// Nine pictures make the same file as the library writes for them; none or ten are refused.
void ResourcePageTest::oneToNinePictures() {
    const QString destination = fixture_->tempPath(QStringLiteral("logos.ap2"));
    // The list is still empty here: the refusal for no pictures comes first in the texts below.
    generate(true, destination);
    // The same path nine times: duplicates stay as rows of their own.
    add(QStringList(9, picture()));
    generate(true, destination);
    add({picture()});
    generate(true, fixture_->tempPath(QStringLiteral("ten.ap2")));
    QCOMPARE(fixture_->dialogs.texts(),
             (QStringList{"bmp source file not ready or too many bmp source file",
                          "generate resource file succeed!",
                          "bmp source file not ready or too many bmp source file"}));
    QVERIFY(!QFile::exists(fixture_->tempPath(QStringLiteral("ten.ap2"))));

    // The library writes the same nine pictures directly; equal bytes show that the page passes on
    // all nine and the chosen form.
    const std::vector<std::string> nine(9, picture().toStdString());
    const std::string direct = fixture_->tempPath(QStringLiteral("direct.ap2")).toStdString();
    QCOMPARE(
        imaging::append_images_and_write_back(direct.c_str(), nine, imaging::ResourceForm::New), 0);
    QCOMPARE(slurp(destination), slurp(QString::fromStdString(direct)));

    // The old form of the same pictures, likewise.
    const QString pic = fixture_->tempPath(QStringLiteral("logos.pic"));
    // Rows count from 0, so row 9 is the tenth picture; without it the list is back to the nine
    // the library gets.
    page().sourceList()->selectRow(9);
    QTest::mouseClick(page().deleteButton(), Qt::LeftButton);
    generate(false, pic);
    QCOMPARE(fixture_->dialogs.texts().last(), QStringLiteral("generate resource file succeed!"));
    const std::string directPic = fixture_->tempPath(QStringLiteral("direct.pic")).toStdString();
    QCOMPARE(
        imaging::append_images_and_write_back(directPic.c_str(), nine, imaging::ResourceForm::Old),
        0);
    QCOMPARE(slurp(pic), slurp(QString::fromStdString(directPic)));
}

void ResourcePageTest::listNumbersRowsAddedDroppedAndLeft() {
    add({QStringLiteral("/p/a.bmp"), QStringLiteral("/p/b.bmp")});
    // The signal stands in for a real drag and drop, and its files join the end of the list like
    // added ones.
    emit page().sourceList()->filesDropped({QStringLiteral("/p/c.bmp")});
    QCOMPARE(rows(), (QStringList{"0 /p/a.bmp", "1 /p/b.bmp", "2 /p/c.bmp"}));
    // One filter only: the drop went past the open dialog.
    QCOMPARE(fixture_->dialogs.filters, QStringList{QStringLiteral("bmp file(*.bmp)|*.bmp||")});

    QTest::mouseClick(page().deleteButton(), Qt::LeftButton);  // nothing selected
    QCOMPARE(rows().size(), 3);
    page().sourceList()->selectRow(1);
    QTest::mouseClick(page().deleteButton(), Qt::LeftButton);
    // c.bmp moves from 2 to 1, so the numbers stay without gaps after a deletion.
    QCOMPARE(rows(), (QStringList{"0 /p/a.bmp", "1 /p/c.bmp"}));
    // Switching the type changes neither the list nor the destination.
    page().destinationEdit()->setText(QStringLiteral("kept.pic"));
    page().newButton()->click();
    QCOMPARE(rows().size(), 2);
    QCOMPARE(page().destinationEdit()->text(), QStringLiteral("kept.pic"));
}

void ResourcePageTest::failedGenerationKeepsTheEarlierFile() {
    const QString destination = fixture_->tempPath(QStringLiteral("logos.pic"));
    add({picture()});
    generate(false, destination);
    const QByteArray earlier = slurp(destination);
    QVERIFY(!earlier.isEmpty());
    const QString missing = fixture_->tempPath(QStringLiteral("missing.bmp"));
    add({missing});
    // The list now holds a good picture and a missing one, and the destination already exists, so
    // this run fails with something to lose.
    generate(false, destination);
    QCOMPARE(fixture_->dialogs.texts().last(),
             QStringLiteral("appendImagesAndWriteBack error\n%1: no such file\n\nThe earlier file "
                            "%2 is unchanged.")
                 .arg(missing, destination));
    QCOMPARE(slurp(destination), earlier);
    // No file stood at this name, so the message ends without the sentence about an earlier file,
    // and the failed run leaves nothing behind.
    generate(false, fixture_->tempPath(QStringLiteral("new.pic")));
    QCOMPARE(fixture_->dialogs.texts().last(),
             QStringLiteral("appendImagesAndWriteBack error\n%1: no such file").arg(missing));
    QVERIFY(!QFile::exists(fixture_->tempPath(QStringLiteral("new.pic"))));
}

// Pictures that can never fit the form's file are refused at once, with the size they need.
void ResourcePageTest::picturesTooLargeForTheFileAreRefusedAtOnce() {
    const QString big = WindowFixture::dataPath(QStringLiteral("bmp/big380x1376.bmp"));
    // Two pictures are within the count of 1 to 9, so only the size can be the reason: 130896
    // bytes are needed where fewer than 65568 are allowed.
    add({big, big});
    const QString destination = fixture_->tempPath(QStringLiteral("logos.ap2"));
    generate(true, destination);
    QCOMPARE(fixture_->dialogs.texts(),
             QStringList{QStringLiteral("appendImagesAndWriteBack error\nthe pictures make a file "
                                        "of 130896 bytes; a .ap2 file must be smaller than 65568 "
                                        "bytes")});
    QVERIFY(!QFile::exists(destination));
}

void ResourcePageTest::browseOffersTheChosenType() {
    // The empty second answer stands for a cancelled dialog, which must leave the destination as
    // it was.
    fixture_->dialogs.filesToSave = {fixture_->tempPath(QStringLiteral("a.pic")), QString()};
    QTest::mouseClick(page().browseButton(), Qt::LeftButton);
    QCOMPARE(page().destinationEdit()->text(), fixture_->tempPath(QStringLiteral("a.pic")));
    page().newButton()->click();
    QTest::mouseClick(page().browseButton(), Qt::LeftButton);  // cancelled
    QCOMPARE(page().destinationEdit()->text(), fixture_->tempPath(QStringLiteral("a.pic")));
    // The cancelled dialog is recorded too; each filter follows the form checked at that moment.
    QCOMPARE(fixture_->dialogs.filters,
             (QStringList{"pic Files (*.pic)|*.pic||", "ap2 Files (*.ap2)|*.ap2||"}));
}

QTEST_MAIN(ResourcePageTest)
#include "resource_page_test.moc"
