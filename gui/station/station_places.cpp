/*
 * Reads and writes the station window's job, ports and run list as text values of the settings
 * store; the ports go through a JSON array, so that one value holds the whole list in order.
 */
#include "station/station_places.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <map>
#include <string>

#include "settings_store.h"

namespace k40::gui {
namespace {

constexpr const char* kJobValue = "STATION_JOB";
constexpr const char* kPortsValue = "STATION_PORTS";
constexpr const char* kRunListValue = "STATION_RUN_LIST";

QString read_text(const app::SettingsStore& store, const char* name) {
    std::string value;
    // A value that is missing or cannot be read counts as empty text.
    return store.readString(name, value) ? QString::fromStdString(value) : QString();
}

}  // namespace

StationPlaces load_station_places(const app::SettingsStore& store) {
    StationPlaces places;
    places.job = read_text(store, kJobValue);
    places.runList = read_text(store, kRunListValue);
    const QJsonDocument ports = QJsonDocument::fromJson(read_text(store, kPortsValue).toUtf8());
    // Text that is not a JSON array, empty text included, gives an empty array here and so no
    // ports; entries that are empty or not strings are dropped.
    for (const QJsonValue& port : ports.array()) {
        if (port.isString() && !port.toString().isEmpty()) {
            places.ports << port.toString();
        }
    }
    return places;
}

bool store_station_places(app::SettingsStore& store, const StationPlaces& places) {
    const QByteArray ports =
        QJsonDocument(QJsonArray::fromStringList(places.ports)).toJson(QJsonDocument::Compact);
    return store.writeValues({{kJobValue, places.job.toStdString()},
                              {kPortsValue, ports.toStdString()},
                              {kRunListValue, places.runList.toStdString()}});
}

}  // namespace k40::gui
