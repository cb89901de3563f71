// The COM port on Windows against the simulated printer: the four read rules, the close that ends
// a pending read, exclusive use and refused settings. wine_tests maps the port named by
// K40_TEST_COM to the simulator's pseudo-terminal; without it these tests are skipped.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/com_port.h"
#include "serial/port_table.h"

namespace k40::serial {
namespace {

using Clock = std::chrono::steady_clock;

// Waits up to 10 s until a call uses the port @p handle (the port table counts them).
bool read_under_way(PortHandle handle) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (const auto port = detail::port_table().find(handle)) {
            std::lock_guard<std::mutex> guard(port->lock);
            if (port->active > 0) {
                return true;
            }
        }
        std::this_thread::yield();
    }
    return false;
}
using Bytes = std::vector<uint8_t>;

const Bytes kEnq = {0xC0, 0x05, 0xC1};

long ms_since(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class ComPort : public testing::Test {
  protected:
    void SetUp() override {
        const char* name = std::getenv("K40_TEST_COM");
        if (name == nullptr) {
            GTEST_SKIP() << "K40_TEST_COM names no COM port with the simulated printer";
        }
        name_ = name;
        port_ = com_open_name(name_.c_str(), 115200);
        ASSERT_NE(port_, INVALID_PORT) << name_;
    }
    void TearDown() override { com_close(port_); }

    // One read of up to @p size bytes; @p took receives its length in milliseconds.
    Bytes read(uint32_t size, uint32_t wait_ms, long& took) const {
        Bytes bytes(size);
        const Clock::time_point start = Clock::now();
        const int32_t n = com_read(port_, bytes.data(), size, wait_ms);
        took = ms_since(start);
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return bytes;
    }
    void enq() const {
        ASSERT_EQ(com_write(port_, kEnq.data(), static_cast<uint32_t>(kEnq.size())), 3);
    }

    std::string name_;
    PortHandle port_ = INVALID_PORT;
};

TEST_F(ComPort, ReadEndsMoreThan100MsAfterTheLastByteNotAtItsWait) {
    enq();
    long took = 0;
    EXPECT_EQ(read(6, 2000, took), (Bytes{0x00, 0xC0, 0x06, 0xC1}));
    EXPECT_GE(took, 100);
    EXPECT_LT(took, 600) << "the 2000 ms wait must not be used up";
}

TEST_F(ComPort, ReadReturnsAtTheCountAndTheRestStaysQueued) {
    enq();
    long took = 0;
    EXPECT_EQ(read(2, 2000, took), (Bytes{0x00, 0xC0}));
    EXPECT_LT(took, 100) << "two bytes were asked for: no pause is waited for";
    EXPECT_EQ(read(6, 2000, took), (Bytes{0x06, 0xC1}));
}

TEST_F(ComPort, NothingArrivingGivesZeroAfterTheWholeWait) {
    long took = 0;
    EXPECT_TRUE(read(6, 300, took).empty());
    EXPECT_GE(took, 290);
    EXPECT_LT(took, 1000);
    EXPECT_EQ(com_read(port_, nullptr, 6, 300), -1);
}

TEST_F(ComPort, CloseEndsAPendingReadAtOnceAndTheHandleStaysDead) {
    int32_t result = 0;
    long took = 0;
    std::thread reader([&] {
        uint8_t bytes[8];
        const Clock::time_point start = Clock::now();
        result = com_read(port_, bytes, sizeof bytes, 20000);
        took = ms_since(start);
    });
    EXPECT_TRUE(read_under_way(port_)) << "the read did not start";
    EXPECT_EQ(com_close(port_), 1);
    reader.join();
    EXPECT_EQ(result, -1);
    EXPECT_LT(took, 2000) << "the read must end when the port closes, not after its wait";

    const PortHandle old = port_;
    port_ = com_open_name(name_.c_str(), 115200);
    ASSERT_NE(port_, INVALID_PORT);
    EXPECT_NE(port_, old);
    uint8_t byte = 0;
    EXPECT_EQ(com_read(old, &byte, 1, 100), -1);
    EXPECT_EQ(com_write(old, kEnq.data(), 3), -1) << "no byte may reach the port opened later";
    EXPECT_EQ(com_purge(old), 0);
    EXPECT_EQ(com_close(old), 0);
    enq();
    EXPECT_EQ(read(6, 2000, took), (Bytes{0x00, 0xC0, 0x06, 0xC1}));
}

TEST_F(ComPort, APortInUseCannotBeOpenedAgain) {
    EXPECT_EQ(com_open_name(name_.c_str(), 115200), INVALID_PORT);
    EXPECT_EQ(com_last_open_error(), name_ + ": busy; this program already has it open");
    std::string lower = name_;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(com_open_name(lower.c_str(), 115200), INVALID_PORT);
    EXPECT_EQ(com_open_name(("\\\\.\\" + name_).c_str(), 115200), INVALID_PORT);
    com_close(port_);
    port_ = com_open_name(name_.c_str(), 115200);
    EXPECT_NE(port_, INVALID_PORT) << "free again after the close";
}

TEST_F(ComPort, ARefusedRateNeverCountsAsOpen) {
    com_close(port_);
    EXPECT_EQ(com_open_name(name_.c_str(), 12345), INVALID_PORT);
    EXPECT_EQ(com_last_open_error(), name_ + ": the device refused the line settings (12345 baud)");
    port_ = com_open_name(name_.c_str(), 9600);
    ASSERT_NE(port_, INVALID_PORT) << "the refused open left nothing behind";
    EXPECT_EQ(com_set_line(port_, 12345), 0);
    EXPECT_EQ(com_set_line(port_, 115200), 1);
    enq();
    long took = 0;
    EXPECT_EQ(read(6, 2000, took), (Bytes{0x00, 0xC0, 0x06, 0xC1}));
}

TEST(ComPortNames, ShortNamesUpToCom9DevicePathsFromCom10) {
    EXPECT_EQ(com_port_name(1), "COM1");
    EXPECT_EQ(com_port_name(9), "COM9");
    EXPECT_EQ(com_port_name(10), "\\\\.\\COM10");
    EXPECT_EQ(com_port_name(50), "\\\\.\\COM50");
    EXPECT_EQ(com_open_number(0, 115200), INVALID_PORT);
    EXPECT_EQ(com_open_name("\\\\.\\COM199", 115200), INVALID_PORT);
    EXPECT_EQ(com_last_open_error(),
              "COM199: no such device; check the name and that the adapter is plugged in");
    EXPECT_EQ(com_open_name("C:\\windows\\win.ini", 115200), INVALID_PORT);
    EXPECT_EQ(com_last_open_error(), "C:\\windows\\win.ini: not a serial device");
}

}  // namespace
}  // namespace k40::serial
