/*
 * Builds a page of fixed content once, in its constructor: an icon and a bold title above three
 * rows of version, compile date and compile time, then the ownership line; nothing is refreshed
 * afterwards.
 */
#include "pages/about_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/app_icon.h"
#include "shell/page_controls.h"
#include "version.h"

namespace k40::gui {

AboutPage::AboutPage(PageServices& services, QWidget* parent)
    : K40Page(QStringLiteral("About"), services, parent),
      version_(new QLabel(QString::fromUtf8(app::kVersion))),
      date_(new QLabel(QString::fromUtf8(app::build_date()))),
      time_(new QLabel(QString::fromUtf8(app::build_time()))) {
    auto* icon = new QLabel;
    icon->setPixmap(app_icon().pixmap(64, 64));
    icon->setAccessibleName(QStringLiteral("K40 Device Manager icon"));

    auto* title = new QLabel(QStringLiteral("K40 Device Manager"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    title->setFont(titleFont);

    auto* group = new QGroupBox;
    auto* grid = new QGridLayout(group);
    // Four rows high: the title in row 0 and the three value lines in rows 1 to 3.
    grid->addWidget(icon, 0, 0, 4, 1, Qt::AlignTop);
    grid->addWidget(title, 0, 1, 1, 2);
    const struct {
        const char* caption;
        QLabel* value;
    } lines[] = {{"Version", version_}, {"Compile date:", date_}, {"Compile time:", time_}};
    // Row 0 belongs to the title. The loop leaves this at 4, so the ownership line lands just
    // below the last value, and another entry would move it down.
    int line = 1;
    for (const auto& entry : lines) {
        grid->addWidget(value_caption(QString::fromUtf8(entry.caption), entry.value), line, 1);
        grid->addWidget(entry.value, line, 2);
        entry.value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        ++line;
    }
    auto* owner = new QLabel(QString::fromUtf8(kOwnershipLine));
    owner->setWordWrap(true);
    grid->addWidget(owner, line, 1, 1, 2);
    // The spare width goes to the value column, which keeps the captions close to their values.
    grid->setColumnStretch(2, 1);
    grid->setHorizontalSpacing(16);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch(1);
}

}  // namespace k40::gui
