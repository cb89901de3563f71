/*
 * Gives each page its caption and the shared services, and counts the port as ready only while no
 * download runs.
 */
#include "shell/K40Page.h"

#include "serial/com_port.h"

namespace k40::gui {

K40Page::K40Page(const QString& caption, PageServices& services, QWidget* parent)
    : QWidget(parent), caption_(caption), services_(services) {
    setAccessibleName(caption.trimmed());
}

bool K40Page::portReady() const {
    return serial::sharedPort.load() != serial::INVALID_PORT && !services_.downloadRunning();
}

}  // namespace k40::gui
