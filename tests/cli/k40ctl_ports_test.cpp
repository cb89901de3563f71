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

// COMn in any case and \\.\COMn are one port, as on Windows: each is opened as COM200 is.
TEST(K40ctl, AComPortIsNamedByItsNumberInEveryForm) {
    const ProgramResult plain = k40ctl({"-p", "COM200", "msr", "read", "--count", "1"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err, "");
    for (const char* form : {"com200", "\\\\.\\COM200", "\\\\.\\com200"}) {
        SCOPED_TRACE(form);
        const ProgramResult other = k40ctl({"-p", form, "msr", "read", "--count", "1"});
        EXPECT_EQ(other.status, plain.status);
        EXPECT_EQ(other.err, plain.err);
    }
}

}  // namespace
}  // namespace k40::test
