/*
 * Takes the tool from its stored settings to a running state. The settings are read, unusable
 * numbers are replaced, and the results are published to the serial and download globals before
 * the stored port is opened on request. Trace sinks are opened before the replacements so that
 * these are traced. The log files opened here stay in two process-wide lists until
 * close_startup_sinks() or the next start-up closes them.
 */
#include "startup.h"

#include "config_reader.h"
#include "download/download_thread.h"
#include "serial/com_port.h"
#include "trace/trace.h"
#include "trace_sinks.h"

namespace k40::app {
namespace {

using trace::trace_printf;

// Holds just the files opened from the "Log" entry, which are the ones to close again; the
// caller's extra sinks are never added.
std::vector<std::FILE*>& log_sinks() {
    static std::vector<std::FILE*> sinks;
    return sinks;
}

std::vector<std::FILE*>& commu_sinks() {
    static std::vector<std::FILE*> sinks;
    return sinks;
}

ConnectionSettings read_settings(const SettingsStore& store) {
    ConnectionSettings settings;
    if (!store.isOpen()) {
        settings.frameSize = kCreateFrameSize;
        settings.timeoutSetting = kCreateTimeout;
        return settings;
    }
    // Preset from the serial globals because readInt() leaves its target alone when a value is
    // missing or malformed, so the current index and rate then remain.
    settings.portIndex = serial::portIndex.load();
    settings.baudRate = serial::baudRate.load();
    store.readInt(kComValue, settings.portIndex);
    store.readInt(kBaudValue, settings.baudRate);
    store.readInt(kFrameSizeValue, settings.frameSize);
    store.readInt(kTimeoutValue, settings.timeoutSetting);
    store.readString(kDeviceValue, settings.device);
    return settings;
}

std::string config_value(const char* key) {
    std::string value;
    return read_config_value(key, value) == kConfigFound ? value : "";
}

void open_sinks(const std::vector<std::FILE*>& extra) {
    // Closes what an earlier start-up opened before the lists are overwritten and the file
    // pointers lost.
    close_startup_sinks();
    log_sinks() = open_sink_list(config_value("Log"));
    commu_sinks() = open_sink_list(config_value("CommuLog"));
    // A copy, so that the extra sinks receive trace lines without entering the list that
    // close_startup_sinks() closes.
    std::vector<std::FILE*> sinks = log_sinks();
    sinks.insert(sinks.end(), extra.begin(), extra.end());
    trace::set_trace_sinks(sinks);
}

// The block download divides by the frame size, and a port must never open with a refused rate.
void make_usable(ConnectionSettings& settings) {
    // A size that usable_frame_size() would change counts as refused, and the creation value is
    // taken instead of the adjusted one.
    if (download::usable_frame_size(settings.frameSize) != settings.frameSize) {
        trace_printf("%d:%s,%d,stored frame size %d replaced by %d\n", TRACE_WHERE,
                     settings.frameSize, kCreateFrameSize);
        settings.frameSize = kCreateFrameSize;
    }
    if (!serial::is_standard_baud(settings.baudRate)) {
        trace_printf("%d:%s,%d,stored baud rate %d is not a standard rate, using %d\n", TRACE_WHERE,
                     settings.baudRate, kCreateBaudRate);
        settings.baudRate = kCreateBaudRate;
    }
}

void open_stored_port(const ConnectionSettings& settings, StartupResult& result) {
    const std::string device = stored_port_device(settings);
    result.portTried = !device.empty();
    if (!result.portTried) {
        return;
    }
    const serial::PortHandle port = serial::com_open_name(device.c_str(), serial::com_valid_baud());
    // Assigned on failure too, so sharedPort then holds INVALID_PORT, the value the Setting page's
    // functions test for.
    serial::sharedPort = port;
    result.portOpened = port != serial::INVALID_PORT;
    if (!result.portOpened) {
        result.portMessage = kPortOpenFailed;
        result.portReason = serial::com_last_open_error();
    }
}

}  // namespace

// A device path wins over the index. Index 2 gives the name of COM3; an index outside 0 to
// kMaxPortIndex gives "", which open_stored_port() takes as no port to try.
std::string stored_port_device(const ConnectionSettings& settings) {
    if (!settings.device.empty()) {
        return settings.device;
    }
    if (settings.portIndex >= 0 && settings.portIndex <= kMaxPortIndex) {
        return serial::com_port_name(static_cast<uint32_t>(settings.portIndex) + 1);
    }
    return {};
}

StartupResult run_startup(SettingsStore& store, bool openStoredPort,
                          const std::vector<std::FILE*>& extraTraceSinks) {
    StartupResult result;
    result.store = store.open();
    result.settings = read_settings(store);
    open_sinks(extraTraceSinks);
    trace_printf("%d:%s,%d,begin %d\n", TRACE_WHERE, 999);
    make_usable(result.settings);
    // Published even when no port is to be opened, so that a port opened later starts from the
    // stored values.
    serial::portIndex = result.settings.portIndex;
    serial::baudRate = result.settings.baudRate;
    download::frameSize = result.settings.frameSize;
    if (openStoredPort) {
        open_stored_port(result.settings, result);
    }
    return result;
}

// Returns the live list, not a copy; file pointers taken from it must not be used after
// close_startup_sinks().
const std::vector<std::FILE*>& commu_log_sinks() {
    return commu_sinks();
}

void close_startup_sinks() {
    // Tracing is detached first, so that no trace line goes to a file already closed.
    trace::set_trace_sinks({});
    close_sink_list(log_sinks());
    close_sink_list(commu_sinks());
}

}  // namespace k40::app
