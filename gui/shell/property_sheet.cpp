/*
 * Holds the pages in a tab widget and decides when the user may change tabs or close the window. A
 * tab change arrives after the fact in onTabChanged, which asks the page being left and either
 * turns back or tells the new page it is active. For this, current_ holds the index of the last
 * accepted tab. Closing asks the pages in turn, after a check for a running exchange.
 */
#include "shell/property_sheet.h"

#include <QCloseEvent>
#include <QShortcut>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "shell/app_icon.h"
#include "shell/exchange.h"
#include "shell/page.h"
#include "shell/user_dialogs.h"

namespace k40::gui {

PropertySheet::PropertySheet(QWidget* parent) : QWidget(parent), tabs_(new QTabWidget(this)) {
    setWindowTitle(QString::fromUtf8(kSheetTitle));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(app_icon());
    tabs_->setAccessibleName(QStringLiteral("Pages"));
    tabs_->setDocumentMode(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(tabs_);
    connect(tabs_, &QTabWidget::currentChanged, this, &PropertySheet::onTabChanged);
    // Ctrl+Q closes as the close button does, with the same refusals.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
}

QSize PropertySheet::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    const QMargins margins = layout()->contentsMargins();
    const int frame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tabs_);
    // The strip's own width plus what surrounds it: layout margins, the frame on both sides and 16
    // pixels to spare.
    const int tabsWidth =
        tabs_->tabBar()->sizeHint().width() + margins.left() + margins.right() + frame + 16;
    hint.setWidth(std::max(hint.width(), tabsWidth));
    return hint;
}

void PropertySheet::showAtFullSize() {
    resize(sizeHint());
    show();
}

void PropertySheet::addPage(K40Page* page) {
    // The first page added becomes current at once, so onTabChanged already calls its onSetActive
    // here.
    tabs_->addTab(page, page->caption());
    connect(page, &K40Page::settingPageRequested, this, &PropertySheet::showSettingPage);
}

void PropertySheet::showSettingPage() {
    for (int i = 0; i < pageCount(); ++i) {
        if (page(i)->caption() == QLatin1String("Setting")) {
            tabs_->setCurrentIndex(i);
            return;
        }
    }
}

K40Page* PropertySheet::page(int index) const {
    return qobject_cast<K40Page*>(tabs_->widget(index));
}

int PropertySheet::pageCount() const {
    return tabs_->count();
}

void PropertySheet::tellCurrentPageActive() {
    // Null when there is no tab, as the current index is then -1.
    if (K40Page* current = page(tabs_->currentIndex())) {
        current->onSetActive();
    }
}

// The tab strip has no veto: a refused change is turned back before the new page is told.
void PropertySheet::onTabChanged(int index) {
    K40Page* left = page(current_);
    // Without a real change, as when the first tab is added and both indexes are 0, the page isn't
    // asked.
    const QString refusal =
        (left != nullptr && index != current_) ? left->leaveRefusal() : QString();
    if (!refusal.isEmpty()) {
        // Unblocked, turning back would call onTabChanged again and tell a page that was never
        // left that it is active.
        const QSignalBlocker blocker(tabs_);
        tabs_->setCurrentIndex(current_);
        left->services().dialogs->message(left, QString(), refusal, BoxIcon::Warning);
        return;
    }
    current_ = index;
    if (K40Page* entered = page(index)) {
        entered->onSetActive();
    }
}

void PropertySheet::closeEvent(QCloseEvent* event) {
    if (exchange_running()) {
        // Refused without a message, unlike a page's refusal below.
        event->ignore();
        return;
    }
    // The first page to refuse ends the loop, so at most one message appears, even if its tab
    // isn't the current one.
    for (int i = 0; i < pageCount(); ++i) {
        const QString refusal = page(i)->closeRefusal();
        if (!refusal.isEmpty()) {
            event->ignore();
            page(i)->services().dialogs->message(this, QString(), refusal, BoxIcon::Warning);
            return;
        }
    }
    event->accept();
}

}  // namespace k40::gui
