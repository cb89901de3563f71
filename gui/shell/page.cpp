/*
 * Gives a page its port label, its port check and a remembered dialog folder. The folder goes
 * through the shared settings store under a key made from the caption; without a store nothing is
 * read or kept.
 */
#include "shell/page.h"

#include <QFileInfo>

#include "serial/com_port.h"
#include "settings_store.h"
#include "shell/port_status.h"

namespace k40::gui {

K40Page::K40Page(const QString& caption, PageServices& services, QWidget* parent)
    : QWidget(parent), caption_(caption), services_(services) {
    setAccessibleName(caption.trimmed());
}

PortStatus* K40Page::makePortStatus() {
    auto* status = new PortStatus;
    connect(status, &PortStatus::settingPageRequested, this, &K40Page::settingPageRequested);
    return status;
}

namespace {

std::string folder_value_name(const QString& caption) {
    // Trimming comes first, or trailing blanks would become underscores: "Img Cmd " gives
    // "FOLDER_IMG_CMD".
    QString name = caption.trimmed().toUpper();
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return "FOLDER_" + name.toStdString();
}

}  // namespace

QString K40Page::lastFolder() const {
    std::string folder;
    if (services_.store == nullptr ||
        !services_.store->readString(folder_value_name(caption_), folder)) {
        return {};
    }
    return QString::fromStdString(folder);
}

void K40Page::rememberFolder(const QString& path) {
    if (services_.store == nullptr || path.isEmpty()) {
        return;
    }
    // Drops the file name: "/a/b/x.bin" is kept as "/a/b".
    const QString folder = QFileInfo(path).absolutePath();
    // An unchanged folder costs a read but no write.
    if (folder != lastFolder()) {
        services_.store->writeString(folder_value_name(caption_), folder.toStdString());
    }
}

bool K40Page::portReady() const {
    return serial::sharedPort.load() != serial::INVALID_PORT && !services_.downloadRunning();
}

}  // namespace k40::gui
