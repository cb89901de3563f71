// COM port names: the number in a name, and the port list made from what a system registered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/com_port.h"
#include "serial/serial_devices.h"

namespace k40::serial {
namespace {

// Checks how COM names become numbers and display names, and how raw lists of names become a
// sorted port list. The functions get everything as arguments, so no real port is needed.
TEST(ComPortNames, NumberOfAName) {
    // Numbers run from 1 to 256 and the letters may be in either case. A leading zero, trailing
    // text or a device prefix gives 0, which stands for "not a COM port name".
    const std::pair<const char*, uint32_t> cases[] = {
        {"COM1", 1},        {"com5", 5},    {"Com12", 12}, {"COM256", 256}, {"COM257", 0},
        {"COM0", 0},        {"COM05", 0},   {"COM", 0},    {"COM1x", 0},    {"LPT1", 0},
        {"\\\\.\\COM5", 0}, {"COM1234", 0}, {"", 0},
    };
    for (const auto& [name, number] : cases) {
        EXPECT_EQ(com_port_number(name), number) << name;
    }
}

TEST(ComPortNames, DisplayNameOfADevice) {
    // The device prefix is dropped only if a valid port name follows: COM256 loses it, COM257
    // keeps it. Letter case stays as given.
    const std::pair<const char*, const char*> cases[] = {
        {"\\\\.\\COM13", "COM13"},          {"\\\\.\\com256", "com256"},
        {"\\\\.\\COM257", "\\\\.\\COM257"}, {"\\\\.\\", "\\\\.\\"},
        {"\\\\.\\LPT1", "\\\\.\\LPT1"},     {"COM5", "COM5"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},   {"", ""},
    };
    for (const auto& [device, shown] : cases) {
        EXPECT_EQ(com_display_name(device), shown) << device;
    }
}

TEST(ComPortList, SortedByNumberWithFriendlyNamesAllByTheirNames) {
    // Seven names give four ports: LPT1 and COM0 are no valid names and the second COM2 is a
    // repeat. "com3" is listed in capitals, and COM12 follows COM3 because numbers are compared,
    // not text. The last list marks the USB ports.
    const std::vector<SerialDeviceInfo> ports =
        com_port_list({"COM12", "COM2", "LPT1", "com3", "COM2", "COM51", "COM0"},
                      {{"COM2", "USB Serial Port (COM2)"},
                       {"COM51", "Standard Serial over Bluetooth link (COM51)"}},
                      {"COM2", "COM12"});
    ASSERT_EQ(ports.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"COM2", "USB Serial Port (COM2)"},
        {"COM3", ""},
        {"COM12", ""},
        {"COM51", "Standard Serial over Bluetooth link (COM51)"},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ports[i].path, expected[i].first) << i;
        EXPECT_EQ(ports[i].description, expected[i].second) << i;
        EXPECT_EQ(ports[i].usb, ports[i].path == "COM2" || ports[i].path == "COM12") << i;
    }
    EXPECT_TRUE(com_port_list({}, {}).empty());
}

}  // namespace
}  // namespace k40::serial
