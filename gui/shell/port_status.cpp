/*
 * Shows the shared port's state as a label with a button whose click is passed on as a signal. The
 * state is read only in refresh(), so the owner must call it after the port changes.
 */
#include "shell/port_status.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "serial/com_port.h"
#include "setting_job.h"
#include "shell/page_controls.h"

namespace k40::gui {

PortStatus::PortStatus(QWidget* parent)
    : QWidget(parent),
      label_(new QLabel(QStringLiteral("No port is open!"))),
      settingButton_(new QPushButton(QStringLiteral("&Go to Setting"))) {
    name_value(label_, QStringLiteral("Port"));
    settingButton_->setToolTip(QStringLiteral("Choose and open the port on the Setting page"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Adding them to the layout makes this widget the parent of both, which were created without
    // one.
    row->addWidget(label_);
    row->addWidget(settingButton_);
    connect(settingButton_, &QPushButton::clicked, this, &PortStatus::settingPageRequested);
}

void PortStatus::refresh() {
    label_->setText(QString::fromStdString(app::current_port_status()));
    settingButton_->setVisible(serial::sharedPort.load() == serial::INVALID_PORT);
}

}  // namespace k40::gui
