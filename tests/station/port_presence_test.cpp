#include "port_presence.h"

#include <gtest/gtest.h>

#include <string>

namespace k40::station {
namespace {

// The device path form of a port (\\.\COMn) is the same port as COMn, in any case: one given in
// each form is one port given twice.
TEST(PortPresence, TheDevicePathFormIsThePortItNames) {
#ifdef _WIN32
    const std::string com8 = "COM8";
#else
    const std::string com8 = "/dev/ttyS7";
#endif
    EXPECT_EQ(port_device("COM8"), com8);
    EXPECT_EQ(port_device("\\\\.\\COM8"), com8);
    EXPECT_EQ(port_device("\\\\.\\com8"), port_device("com8"));
    EXPECT_EQ(port_location("\\\\.\\COM8"), port_location("COM8"));
    EXPECT_EQ(port_device("\\\\.\\COM0"), "\\\\.\\COM0");  // no such port number: as it is
    EXPECT_EQ(port_device("/dev/ttyUSB0"), "/dev/ttyUSB0");
}

}  // namespace
}  // namespace k40::station
