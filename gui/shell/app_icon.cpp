#include "shell/app_icon.h"

#include <QDirIterator>

// The resources of a static library are registered only when called for (outside any
// namespace, even an unnamed one, so that the registration function keeps its outside name).
static void register_icon_resources() {
    Q_INIT_RESOURCE(app_icon);
}

namespace k40::gui {

// Each size of the icon is a resource ":/app_icon/NxN/k40-device-manager.png".
QIcon app_icon() {
    register_icon_resources();
    QIcon icon;
    QDirIterator files(QStringLiteral(":/app_icon"), {QStringLiteral("*.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        icon.addFile(files.next());
    }
    return icon;
}

}  // namespace k40::gui
