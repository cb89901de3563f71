// The one window: a tab strip holding the pages in their fixed order. It has no OK, Cancel,
// Apply or Help buttons; Enter and Escape never close it; only its close command ends the tool,
// and that is refused while a page says it cannot be left (a download or a card read runs) or
// while an exchange with the printer is under way.
#pragma once

#include <QWidget>

#include <vector>

class QTabWidget;

namespace k40::gui {

class K40Page;

inline constexpr const char* kSheetTitle = "Corvane K40 Device Manager";

class PropertySheet : public QWidget {
    Q_OBJECT
  public:
    explicit PropertySheet(QWidget* parent = nullptr);

    /// Adds @p page as the next tab (the sheet owns it).
    void addPage(K40Page* page);
    /// Tells the current page again that it is active (after start-up has opened the port).
    void tellCurrentPageActive();

    QTabWidget* tabs() const { return tabs_; }
    K40Page* page(int index) const;
    int pageCount() const;
    /// Selects the Setting page, as a click on its tab would (the current page may refuse).
    void showSettingPage();

    /// At least as wide as the whole tab strip, whatever the scale.
    QSize sizeHint() const override;
    /// Shows the window at its size hint (not the two thirds of the screen a window gets by
    /// default), so that all eight tabs show at any scale.
    void showAtFullSize();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void onTabChanged(int index);

    QTabWidget* tabs_;
    int current_ = 0;
};

}  // namespace k40::gui
