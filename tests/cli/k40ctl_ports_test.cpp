// k40ctl ports: the list as JSON, and a port that cannot be used told by its exit status.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "k40ctl_run.h"
#include "serial/com_port.h"

namespace k40::test {
namespace {

TEST(K40ctl, PortsAsJson) {
    const ProgramResult ports = k40ctl({"ports", "--json"});
    EXPECT_EQ(ports.status, 0);
    EXPECT_EQ(ports.out.front(), '[');
    EXPECT_EQ(ports.out.substr(ports.out.size() - 2), "]\n");
}

TEST(K40ctl, PortProblemsHaveTheirExitStatus) {
    const ProgramResult missing =
        k40ctl({"-p", "/dev/k40-no-such-port", "msr", "read", "--count", "1"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "k40ctl: /dev/k40-no-such-port:  This port cannot be accessed. It probably does not "
              "exist or is already in use.\n"
              "k40ctl: /dev/k40-no-such-port: no such device; check the name and that the adapter "
              "is plugged in\n");
    // A port this test holds: the second line names this process.
    SimProcess printer;
    const serial::PortHandle held = serial::com_open_name(printer.device().c_str(), 115200);
    ASSERT_NE(held, serial::INVALID_PORT);
    const ProgramResult busy = k40ctl({"-p", printer.device(), "msr", "read", "--count", "1"});
    serial::com_close(held);
    EXPECT_EQ(busy.status, 1);
    EXPECT_NE(busy.err.find("k40ctl: " + printer.device() + ": busy; process " +
                            std::to_string(getpid()) + " (tests) has it open\n"),
              std::string::npos)
        << busy.err;
    const ProgramResult rate = k40ctl({"--simulate", "-b", "12345", "msr", "read", "--count", "1"});
    EXPECT_EQ(rate.status, 2);
}

}  // namespace
}  // namespace k40::test
