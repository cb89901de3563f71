// What the station window remembers between launches: its job file, the ports checked and the
// run list, kept in the settings store (the registry on Windows) as STATION_JOB, STATION_PORTS
// (a JSON array of the ports, one line) and STATION_RUN_LIST.
#pragma once

#include <QString>
#include <QStringList>

namespace k40::app {
class SettingsStore;
}

namespace k40::gui {

struct StationPlaces {
    QString job;        ///< the job file; empty: none
    QStringList ports;  ///< the ports checked, in their order
    QString runList;    ///< the run list; empty: none
};

/// The places stored in @p store; empty ones where nothing (or nothing readable) is stored.
StationPlaces load_station_places(const app::SettingsStore& store);

/// Keeps @p places in @p store in one write. @return false when the store could not be written.
bool store_station_places(app::SettingsStore& store, const StationPlaces& places);

}  // namespace k40::gui
