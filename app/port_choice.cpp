/*
 * Turns port texts into a PortChoice and back, and holds the program's current one.
 * port_list_texts makes the entries of a list; port_choice_from_text takes a text such as these
 * and keeps its first word, as an index for COM1 to COM50 and otherwise as a path.
 * set_current_port only stores the choice and opens nothing, so current_port_status asks
 * serial::sharedPort whether a port is open. The current choice and the simulated path are plain
 * statics without a lock.
 */
#include "app/port_choice.h"

#include <cctype>
#include <charconv>

#include "app/connection_settings.h"
#include "serial/com_port.h"

namespace k40::app {
namespace {

PortChoice& current() {
    static PortChoice choice;
    return choice;
}

std::string& simulated_path() {
    static std::string path;
    return path;
}

std::optional<PortChoice> numbered_choice(const std::string& text) {
    if (text.size() < 4 || std::toupper(static_cast<unsigned char>(text[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(text[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(text[2])) != 'M') {
        return std::nullopt;
    }
    int32_t number = 0;
    const char* first = text.data() + 3;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, number);
    // "COM5" gives index 4; "COM05", "COM5x" and "COM51" are refused here, the last because 51
    // exceeds kMaxPortIndex + 1.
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
        return PortChoice{-1, "COM" + std::to_string(n)};
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> port_list_texts(const std::vector<serial::SerialDeviceInfo>& devices) {
    std::vector<std::string> texts;
    for (const serial::SerialDeviceInfo& device : devices) {
        // The path comes first and two spaces part it from the rest, so that port_choice_from_text
        // finds it again as the first word.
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
    // A text of only spaces and tabs gives no choice; past this test the word has at least one
    // character, which word[0] needs.
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return std::nullopt;
    }
    // The first word: a list entry may carry a description after it.
    const std::string word = text.substr(begin, text.find_first_of(" \t", begin) - begin);
    if (word[0] == '/' || word[0] == '\\') {
        // "\\.\COM5" is COM5 by its device path: kept as the numbered port.
        const std::optional<PortChoice> com = com_choice(serial::com_display_name(word));
        return com ? *com : PortChoice{-1, word};
    }
    return com_choice(word);
}

std::string port_choice_device(const PortChoice& choice) {
    // The index counts from 0, the name from 1: index 4 is COM5.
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

// Returns a reference to the shared value: a later set_current_port changes what the caller sees
// through it.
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
    // An empty simulated path means that none is set, and must not match a choice whose path is
    // empty.
    const PortChoice& port = current();
    const bool simulated =
        !port.isNumbered() && !simulated_path().empty() && port.path == simulated_path();
    return port_status_text(serial::sharedPort.load() != serial::INVALID_PORT, port, simulated);
}

}  // namespace k40::app
