// The About page: the tool's name, version, build date and time, and who owns it.
#pragma once

#include "shell/page.h"

class QLabel;

namespace k40::gui {

/// The ownership line of the About page.
inline constexpr const char* kOwnershipLine =
    "Copyright (C) Corvane. The K40 Device Manager is the service tool for K40 printers.";

class AboutPage : public K40Page {
    Q_OBJECT
  public:
    explicit AboutPage(PageServices& services, QWidget* parent = nullptr);

    QLabel* versionText() const { return version_; }
    QLabel* dateText() const { return date_; }
    QLabel* timeText() const { return time_; }

  private:
    QLabel* version_;
    QLabel* date_;
    QLabel* time_;
};

}  // namespace k40::gui
