/*
 * Turns a list of BMP files into one resource file, in either of two forms picked by the radio
 * buttons. Browse, Add, Delete and dropping files only edit the destination field and the list.
 * Generate reads those widgets into plain values, runs the generator under a progress box, and
 * then shows one message for the outcome. The chosen form also decides which file filter the
 * destination dialog offers.
 */
#include "pages/img_res_page.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "img_res_job.h"
#include "shell/exchange.h"
#include "shell/page_controls.h"
#include "shell/user_dialogs.h"
#include "trace/trace.h"
#include "widgets/file_list.h"

namespace k40::gui {

// The module name this file's trace lines carry, as they always have.
constexpr const char* kTraceModule = "ProppageDlgBuildlib.cpp";
namespace {

constexpr const char* kAddFilter = "bmp file(*.bmp)|*.bmp||";
constexpr const char* kPicFilter = "pic Files (*.pic)|*.pic||";
constexpr const char* kAp2Filter = "ap2 Files (*.ap2)|*.ap2||";

// The failure message of Generate; where an earlier file of that name exists, it says that the
// earlier file is still there, untouched.
QString failure_text(const imaging::GenerateResult& result, const QString& destination) {
    // The text has up to three parts: the outcome's message, the reason on the next line, and
    // after a blank line the note on the earlier file. A part that does not apply adds no line
    // break.
    QString text = QString::fromUtf8(imaging::generate_message(result.outcome));
    if (!result.reason.empty()) {
        text += QLatin1Char('\n') + QString::fromUtf8(result.reason);
    }
    if (result.earlierFileKept) {
        text += QStringLiteral("\n\nThe earlier file %1 is unchanged.").arg(destination);
    }
    return text;
}

}  // namespace

ImgResPage::ImgResPage(PageServices& services, QWidget* parent)
    : K40Page(QStringLiteral("IMG_RES"), services, parent),
      old_(new QRadioButton(QStringLiteral("Old (*.pic, Firmware Version<=1.0.25)"))),
      new_(new QRadioButton(QStringLiteral("New (*.ap2, Firmware Version> 1.0.25)"))),
      destination_(new QLineEdit),
      browse_(new QPushButton(QStringLiteral("B&rowser..."))),
      list_(new FileList),
      add_(new QPushButton(QStringLiteral("&Add file..."))),
      delete_(new QPushButton(QStringLiteral("&Delete file"))),
      generate_(new QPushButton(QStringLiteral("&Generate"))) {
    list_->add_two_columns(QStringLiteral("Number"), 50, QStringLiteral("File List"), 400);
    old_->setChecked(true);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(delete_);
    buttons->addStretch(1);
    buttons->addWidget(generate_);
    auto* sources = new QHBoxLayout;
    sources->addWidget(list_, 1);
    sources->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    // The build functions only place widgets, so the initializer list must have made them before
    // this point.
    layout->addWidget(buildTypeGroup());
    layout->addWidget(buildDestinationGroup());
    layout->addWidget(buddy_label(QStringLiteral("Source bmp files:"), list_));
    layout->addLayout(sources, 1);

    connect(browse_, &QPushButton::clicked, this, &ImgResPage::onBrowse);
    connect(add_, &QPushButton::clicked, this, &ImgResPage::onAdd);
    connect(delete_, &QPushButton::clicked, this, &ImgResPage::onDelete);
    connect(generate_, &QPushButton::clicked, this, &ImgResPage::onGenerate);
    connect(list_, &FileList::filesDropped, this, &ImgResPage::addFiles);
}

QWidget* ImgResPage::buildTypeGroup() {
    auto* group = new QGroupBox(QStringLiteral("Resource type"));
    auto* column = new QVBoxLayout(group);
    // Both buttons get the group box as their parent, which makes them exclude each other; the
    // page can therefore test new_ alone and take anything else as Old.
    column->addWidget(old_);
    column->addWidget(new_);
    return group;
}

QWidget* ImgResPage::buildDestinationGroup() {
    auto* group = new QGroupBox(QStringLiteral("Destination Resource file"));
    auto* row = new QHBoxLayout(group);
    row->addWidget(buddy_label(QStringLiteral("Resource file:"), destination_));
    row->addWidget(destination_, 1);
    row->addWidget(browse_);
    return group;
}

// The destination may be a file that does not exist yet.
void ImgResPage::onBrowse() {
    // The filter follows the form chosen at this moment; changing the form later leaves the
    // destination text as it is.
    const char* filter = new_->isChecked() ? kAp2Filter : kPicFilter;
    const QString chosen =
        dialogs().saveFile(this, QString::fromUtf8(filter), QString(), lastFolder());
    if (!chosen.isEmpty()) {
        rememberFolder(chosen);
        destination_->setText(shown_path(chosen));
    }
}

void ImgResPage::addFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        // The row count is read again for each file, so two files added to 3 rows pass 3 and 4.
        // The cast keeps 16 bits: with 65536 rows present the next file passes 0.
        list_->add_numbered_row(static_cast<uint16_t>(list_->rowCount()), shown_path(path),
                                APPEND_ROW);
    }
}

void ImgResPage::onAdd() {
    const QStringList files =
        dialogs().openFiles(this, QString::fromUtf8(kAddFilter), QString(), true, lastFolder());
    if (!files.isEmpty()) {
        rememberFolder(files.first());
    }
    addFiles(files);
}

void ImgResPage::onDelete() {
    list_->deleteRowsAndRenumber(list_->selectedRowIndices());
    // Traced after the deletion, so the count is of the rows left. TRACE_AT has to supply the
    // first three values of the format; the row count is the fourth.
    trace::trace_printf("%d:%s,%d,Info: now iItemCount=%d\n", TRACE_AT(kTraceModule),
                        list_->rowCount());
}

void ImgResPage::onGenerate() {
    const QString destination = destination_->text();
    const std::string path = destination.toStdString();
    // The job works on copies made here, so it reads no widget while it runs; toStdString gives
    // UTF-8.
    std::vector<std::string> sources;
    for (const QString& file : list_->fileTexts()) {
        sources.push_back(file.toStdString());
    }
    const auto form = new_->isChecked() ? imaging::ResourceForm::New : imaging::ResourceForm::Old;
    // Declared outside the lambda, which fills it by reference. The return value of
    // run_with_progress is dropped, and the outcome and reason are read from here once it has
    // returned.
    imaging::GenerateResult result;
    run_with_progress(this, QStringLiteral("Generating the resource file..."),
                      [&](const ProgressReport& progress) {
                          result = imaging::generate_resource_file(
                              path, sources, form, [&progress](int32_t done, int32_t total) {
                                  // Progress counts in thousandths with whole-number division: 3
                                  // of 8 gives 375. The product fits int32_t up to a done of
                                  // 2147483. What progress returns is passed back to the
                                  // generator.
                                  return progress(done * 1000 / total);
                              });
                          return result.code;
                      });
    // Written is the one outcome shown as a success; every other one goes on to the warning below.
    if (result.outcome == imaging::GenerateOutcome::Written) {
        dialogs().message(this, QString::fromUtf8(imaging::kGenerateTitle),
                          QString::fromUtf8(imaging::generate_message(result.outcome)),
                          BoxIcon::Information);
        return;
    }
    dialogs().message(this, QString(), failure_text(result, destination), BoxIcon::Warning);
}

}  // namespace k40::gui
