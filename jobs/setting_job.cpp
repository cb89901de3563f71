/*
 * Reads typed text into a port choice, a baud rate or a number within a range, and opens, stores
 * and closes the shared port. A port text becomes a PortChoice, which holds either a zero-based
 * COM index or a path, and the device name is worked out from it at opening. A successful open
 * sets the shared handle and the remembered choice, and the status text is later made from both.
 * Closing resets only the handle, so the choice outlives it.
 */
#include "setting_job.h"

#include <cctype>
#include <charconv>

#include "connection_settings.h"
#include "startup.h"
#include "download/download_thread.h"
#include "serial/com_port.h"

namespace k40::app {
namespace {

// Made on first use, so it does not depend on the order in which other static objects are built.
// It begins with index -1 and an empty path.
PortChoice& current() {
    static PortChoice choice;
    return choice;
}

std::string& simulated_path() {
    static std::string path;
    return path;
}

std::optional<PortChoice> numbered_choice(const std::string& text) {
    // Four characters are the least a name and one digit need, and the test also protects the
    // three reads after it.
    if (text.size() < 4 || std::toupper(static_cast<unsigned char>(text[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(text[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(text[2])) != 'M') {
        return std::nullopt;
    }
    int32_t number = 0;
    const char* first = text.data() + 3;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, number);
    // Parsing must use up the whole text, which rejects "COM5x"; the test for '0' rejects "COM05",
    // and a minus sign falls to number < 1. "COM5" passes and becomes index 4.
    if (error != std::errc() || end != last || *first == '0' || number < 1 ||
        number > kMaxPortIndex + 1) {
        return std::nullopt;
    }
    return PortChoice{number - 1, {}};
}

// COM1 to COM50 by number; any other port the system numbers (COM51 to COM256) by its name.
std::optional<PortChoice> com_choice(const std::string& name) {
    if (const std::optional<PortChoice> numbered = numbered_choice(name)) {
        return numbered;
    }
    if (const uint32_t n = serial::com_port_number(name); n != 0) {
        // The name is rebuilt from the number, so the stored path has one form whatever spelling
        // was accepted.
        return PortChoice{-1, "COM" + std::to_string(n)};
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> port_list_texts(const std::vector<serial::SerialDeviceInfo>& devices) {
    std::vector<std::string> texts;
    for (const serial::SerialDeviceInfo& device : devices) {
        std::string text = device.path;
        if (!device.description.empty()) {
            text += "  " + device.description;
        }
        if (!device.byId.empty()) {
            text += "  (" + device.byId + ")";
        }
        texts.push_back(text);
    }
    for (int32_t n = 1; n <= kMaxPortIndex + 1; ++n) {
        texts.push_back("COM" + std::to_string(n));
    }
    return texts;
}

std::optional<PortChoice> port_choice_from_text(const std::string& text) {
    // Leading blanks are skipped, and a text of blanks alone names no port. If no blank follows
    // the word, the length computed below exceeds what is left and substr ends with the text.
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return std::nullopt;
    }
    // The first word: a list entry may carry a description after it.
    const std::string word = text.substr(begin, text.find_first_of(" \t", begin) - begin);
    if (word[0] == '/' || word[0] == '\\') {
        // "\\.\COM5" is COM5 by its device path: kept as the numbered port.
        const std::optional<PortChoice> com = com_choice(serial::com_display_name(word));
        // A path that names no COM port is kept exactly as typed; whether it exists shows only
        // when it is opened.
        return com ? *com : PortChoice{-1, word};
    }
    return com_choice(word);
}

std::string port_choice_device(const PortChoice& choice) {
    return choice.isNumbered() ? serial::com_port_name(static_cast<uint32_t>(choice.index) + 1)
                               : choice.path;
}

std::string port_status_text(bool open, const PortChoice& choice, bool simulated) {
    if (!open) {
        return "No port is open!";
    }
    const std::string text = choice.isNumbered()
                                 ? "COM" + std::to_string(choice.index + 1) + " is open!"
                                 : choice.path + " is open!";
    return simulated ? text + " (simulated printer)" : text;
}

const PortChoice& current_port() {
    return current();
}

void set_current_port(const PortChoice& choice) {
    current() = choice;
}

void set_simulated_port(const std::string& path) {
    simulated_path() = path;
}

std::string current_port_status() {
    const PortChoice& port = current();
    // The test for an empty simulated path matters: before any port is chosen both paths are empty
    // and would otherwise compare equal.
    const bool simulated =
        !port.isNumbered() && !simulated_path().empty() && port.path == simulated_path();
    return port_status_text(serial::sharedPort.load() != serial::INVALID_PORT, port, simulated);
}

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
    // from_chars accepts a minus sign but no plus sign, so a leading plus is stepped over here.
    if (*first == '+') {
        ++first;
    }
    const auto [stop, error] = std::from_chars(first, last, number);
    return error == std::errc() && stop == last;
}

// Shared state changes only after the device has opened; on failure the handle and the current
// choice stay as they were, and the outcome carries the system's reason. A path choice leaves
// portIndex at its earlier value.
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
    // Parsed in 64 bits so that a number too large for the field, such as 3000000000, gets the
    // range prompt and is narrowed only after the check. Beyond 64 bits the parse fails and the
    // plain integer prompt is given.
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
    // With a port already open the choice is ignored, and the current port stays as it is.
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
    // Set before the open, because open_choice is not given a rate.
    serial::baudRate = baudRate;
    PortOpenOutcome outcome = open_choice(choice);
    if (!outcome.opened) {
        return outcome;
    }
    // Reached only after a successful open, so a port that failed is not stored. A path choice
    // stores kCreatePortIndex as its COM value and the path as its device; a numbered one writes
    // an empty device, which replaces any path stored earlier.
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
    // The shared handle is made invalid before the close, so that code loading it from here on
    // does not receive a closed port.
    serial::sharedPort = serial::INVALID_PORT;
    serial::com_close(port);
    return true;
}

}  // namespace k40::app
