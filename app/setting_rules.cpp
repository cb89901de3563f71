/*
 * Checks the numbers typed for a connection and opens or closes the one port the process shares.
 * Typed text goes through one integer parser and is then held against a range or the list of
 * rates. Both opening functions report success at once when the shared port is already open;
 * otherwise they use the same helper, which publishes the handle and the choice only after the
 * port has opened. The storing variant sets the baud rate before that helper runs and writes the
 * settings only after it succeeded.
 */
#include "app/setting_rules.h"

#include <charconv>

#include "app/connection_settings.h"
#include "app/startup.h"
#include "download/download_thread.h"
#include "serial/com_port.h"

namespace k40::app {
namespace {

std::string range_prompt(int32_t low, int32_t high) {
    return "Please enter an integer between " + std::to_string(low) + " and " +
           std::to_string(high) + ".";
}

bool parse_integer(const std::string& text, int64_t& number) {
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) {
        return false;
    }
    const size_t end = text.find_last_not_of(' ') + 1;
    const char* first = text.data() + begin;
    const char* last = text.data() + end;
    // std::from_chars accepts a minus sign but no plus, so a leading plus is stepped over by hand.
    if (*first == '+') {
        ++first;
    }
    const auto [stop, error] = std::from_chars(first, last, number);
    // The stop check refuses leftovers: "12 3" parses 12, stops at the inner blank and fails.
    return error == std::errc() && stop == last;
}

PortOpenOutcome open_choice(const PortChoice& choice) {
    PortOpenOutcome outcome;
    const std::string device = port_choice_device(choice);
    const serial::PortHandle port = serial::com_open_name(device.c_str(), serial::com_valid_baud());
    if (port == serial::INVALID_PORT) {
        outcome.message = kPortOpenFailed;
        outcome.reason = serial::com_last_open_error();
        return outcome;
    }
    serial::sharedPort = port;
    // A device path has no index, so portIndex keeps its earlier number.
    if (choice.isNumbered()) {
        serial::portIndex = choice.index;
    }
    set_current_port(choice);
    outcome.opened = true;
    return outcome;
}

}  // namespace

std::string integer_field_prompt(const std::string& text, int32_t low, int32_t high,
                                 int32_t& value) {
    // Parsed in 64 bits so that 3000000000 still counts as an integer and gets the range prompt;
    // within the 32-bit limits the later cast loses nothing.
    int64_t number = 0;
    if (!parse_integer(text, number)) {
        return kEnterInteger;
    }
    if (number < low || number > high) {
        return range_prompt(low, high);
    }
    value = static_cast<int32_t>(number);
    return {};
}

std::optional<int32_t> baud_choice_from_text(const std::string& text) {
    int64_t number = 0;
    if (!parse_integer(text, number)) {
        return std::nullopt;
    }
    for (int32_t rate : baudChoices) {
        if (rate == number) {
            return rate;
        }
    }
    return std::nullopt;
}

PortOpenOutcome open_shared_port(const PortChoice& choice) {
    if (serial::sharedPort.load() != serial::INVALID_PORT) {
        return {true, {}, {}};
    }
    return open_choice(choice);
}

PortOpenOutcome open_and_store_port(SettingsStore& store, const PortChoice& choice,
                                    int32_t baudRate, int32_t timeoutSetting, int32_t frameSize) {
    if (serial::sharedPort.load() != serial::INVALID_PORT) {
        return {true, {}, {}};
    }
    serial::baudRate = baudRate;
    PortOpenOutcome outcome = open_choice(choice);
    if (!outcome.opened) {
        return outcome;
    }
    // DEVICE is written in both cases because a non-empty one wins over COM at the next start:
    // COM3 is stored as COM=2 with DEVICE emptied.
    store.writeValues({
        {kComValue, std::to_string(choice.isNumbered() ? choice.index : kCreatePortIndex)},
        {kBaudValue, std::to_string(baudRate)},
        {kTimeoutValue, std::to_string(timeoutSetting)},
        {kFrameSizeValue, std::to_string(frameSize)},
        {kDeviceValue, choice.isNumbered() ? std::string() : choice.path},
    });
    return outcome;
}

bool close_shared_port(bool downloadRunning) {
    const serial::PortHandle port = serial::sharedPort.load();
    if (port == serial::INVALID_PORT) {
        return false;
    }
    if (downloadRunning) {
        download::request_download_cancel();
    }
    // Withdrawn before the close, so that a later load of sharedPort does not yield a closed
    // handle.
    serial::sharedPort = serial::INVALID_PORT;
    serial::com_close(port);
    return true;
}

}  // namespace k40::app
