// Listing the serial devices present, on a fake /dev and sysfs tree.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

#include <fstream>

#include "serial/com_port.h"
#include "serial/serial_devices.h"

namespace k40::serial {
namespace {

namespace fs = std::filesystem;

// Builds a small device folder and sysfs tree under the temporary directory and runs the device
// listing on it. The helpers add nodes, USB descriptions and subsystem links, and list() then
// scans what is there, so a test must create its files first. The port name and baud rate tests at
// the end do not use the tree.
class FakeTree : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's trees.
        root_ = fs::temp_directory_path() /
                ("k40-devices-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "dev");
        fs::create_directories(root_ / "sys");
    }
    void TearDown() override { fs::remove_all(root_); }

    void file(const fs::path& path, const std::string& text = "") {
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the listing reads it.
        std::ofstream(path) << text;
    }
    // A tty whose device node sits inside a USB device with the given names.
    void usb_tty(const std::string& name, const std::string& maker, const std::string& product) {
        file(root_ / "dev" / name);
        const fs::path usb = root_ / "devices" / ("usb-" + name);
        file(usb / "product", product + "\n");
        // With no maker the file is left out altogether, not written empty.
        if (!maker.empty()) {
            file(usb / "manufacturer", maker + "\n");
        }
        // The tty links to this inner folder, while the product text and the subsystem link sit
        // one level up. The listing therefore has to climb from the linked folder to find them.
        fs::create_directories(usb / "1-1:1.0" / name);
        fs::create_directories(root_ / "bus" / "usb");
        fs::create_directory_symlink(root_ / "bus" / "usb", usb / "subsystem");
        fs::create_directories(root_ / "sys" / name);
        fs::create_directory_symlink(usb / "1-1:1.0", root_ / "sys" / name / "device");
    }
    void builtin_tty(const std::string& name, const std::string& type) {
        file(root_ / "dev" / name);
        file(root_ / "sys" / name / "type", type + "\n");
        // Here the device is a plain folder with its subsystem link directly inside, leading to
        // "platform" instead of "usb".
        fs::create_directories(root_ / "sys" / name / "device");
        fs::create_directories(root_ / "bus" / "platform");
        fs::create_directory_symlink(root_ / "bus" / "platform",
                                     root_ / "sys" / name / "device" / "subsystem");
    }

    std::vector<SerialDeviceInfo> list() {
        return list_serial_devices((root_ / "dev").string(), (root_ / "sys").string());
    }

    fs::path root_;
};

TEST_F(FakeTree, ListsSerialDevicesWithTheirUsbNamesInOrder) {
    // Number 10 is created before 2, and both are expected in numeric order, where a text
    // comparison would put ttyUSB10 first.
    usb_tty("ttyUSB10", "FTDI", "FT232R USB UART");
    usb_tty("ttyUSB2", "Prolific", "Prolific USB-Serial");
    usb_tty("ttyACM0", "", "K40 Printer");
    builtin_tty("ttyS0", "4");
    builtin_tty("ttyS1", "0");  // node without a UART behind it
    file(root_ / "dev" / "rfcomm0");
    file(root_ / "dev" / "tty0");
    file(root_ / "dev" / "ttyUSBx");

    const auto devices = list();
    std::vector<std::string> seen;
    for (const auto& d : devices) {
        seen.push_back(fs::path(d.path).filename().string() + "=" + d.description);
    }
    // The maker is put before the product unless the product already begins with it, so "Prolific"
    // appears once. The kinds come in the order ttyUSB, ttyACM, rfcomm, ttyS. Missing are ttyS1
    // with its type 0, tty0, and ttyUSBx, which has no number.
    EXPECT_EQ(seen, (std::vector<std::string>{"ttyUSB2=Prolific USB-Serial",
                                              "ttyUSB10=FTDI FT232R USB UART",
                                              "ttyACM0=K40 Printer", "rfcomm0=", "ttyS0="}));
}

// /dev/serial/by-id names the adapter behind each node; a dangling or foreign link names nothing.
TEST_F(FakeTree, DevicesCarryTheirByIdNames) {
    usb_tty("ttyUSB0", "FTDI", "FT232R USB UART");
    file(root_ / "dev" / "ttyACM1");
    fs::create_directories(root_ / "dev" / "serial" / "by-id");
    // The target is relative to the by-id folder, so two steps up lead to the fake dev folder and
    // not to the real one.
    fs::create_symlink("../../ttyUSB0",
                       root_ / "dev" / "serial" / "by-id" / "usb-FTDI_FT232R_A10K-if00-port0");
    // No ttyUSB9 node exists, so this link must neither add a device nor give its name to another.
    fs::create_symlink("../../ttyUSB9", root_ / "dev" / "serial" / "by-id" / "usb-gone");

    const auto devices = list();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].byId, "usb-FTDI_FT232R_A10K-if00-port0");
    EXPECT_EQ(devices[0].description, "FTDI FT232R USB UART");
    EXPECT_EQ(devices[1].byId, "");
}

// A station's --all-ports takes the USB adapters only: a motherboard or Bluetooth port is not one,
// whatever its name; a ttyS node whose device sits on USB is.
TEST_F(FakeTree, UsbAdaptersAreToldFromOtherPorts) {
    usb_tty("ttyUSB0", "FTDI", "FT232R USB UART");
    // The name is that of a built-in port; only the USB subsystem found through sysfs marks it as
    // an adapter.
    usb_tty("ttyS5", "Maker", "USB serial card");
    builtin_tty("ttyS0", "4");
    file(root_ / "dev" / "ttyACM1");  // the USB CDC driver's, even without sysfs
    file(root_ / "dev" / "rfcomm0");
    file(root_ / "dev" / "ttyS7");
    // A type other than 0 keeps the port in the list. Its device folder has no subsystem link,
    // which leaves the by-id link below as the only sign of USB.
    file(root_ / "sys" / "ttyS7" / "type", "4\n");
    fs::create_directories(root_ / "sys" / "ttyS7" / "device");
    fs::create_directories(root_ / "dev" / "serial" / "by-id");
    fs::create_symlink("../../ttyS7", root_ / "dev" / "serial" / "by-id" / "usb-Maker_Card-if00");

    std::vector<std::string> seen;
    for (const SerialDeviceInfo& d : list()) {
        seen.push_back(fs::path(d.path).filename().string() + (d.usb ? " usb" : " other"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"ttyUSB0 usb", "ttyACM1 usb", "rfcomm0 other",
                                              "ttyS0 other", "ttyS5 usb", "ttyS7 usb"}));
}

TEST_F(FakeTree, EmptyOrMissingFoldersGiveNoDevices) {
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(list_serial_devices((root_ / "nothing").string(), "/nonexistent").empty());
}

TEST(PortNames, NumbersMapToTheBuiltInPorts) {
    // Port numbers start at 1 and the device nodes at 0, so number n gives ttyS(n-1).
    EXPECT_EQ(com_port_name(1), "/dev/ttyS0");
    EXPECT_EQ(com_port_name(9), "/dev/ttyS8");
    EXPECT_EQ(com_port_name(10), "/dev/ttyS9");
    EXPECT_EQ(com_port_name(50), "/dev/ttyS49");
}

TEST(PortNames, StandardRates) {
    for (int32_t rate : {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600,
                         115200, 128000, 256000}) {
        EXPECT_TRUE(is_standard_baud(rate)) << rate;
        // com_valid_baud() takes no argument and judges this global: it returns a standard rate
        // unchanged and -1 for any other.
        baudRate = rate;
        EXPECT_EQ(com_valid_baud(), rate);
    }
    for (int32_t rate : {0, -1, 100, 9601, 230400, 250000}) {
        EXPECT_FALSE(is_standard_baud(rate)) << rate;
        baudRate = rate;
        EXPECT_EQ(com_valid_baud(), -1);
    }
    // The loop above leaves 250000 in the global, which is not a standard rate, so a valid one is
    // put back for tests that run later in the same process.
    baudRate = 115200;
}

}  // namespace
}  // namespace k40::serial
