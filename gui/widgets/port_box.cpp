/*
 * Emits aboutToShowList before the list opens, so that directly connected slots can refill it
 * first.
 */
#include "widgets/port_box.h"

namespace k40::gui {

void PortBox::showPopup() {
    emit aboutToShowList();
    QComboBox::showPopup();
}

}  // namespace k40::gui
