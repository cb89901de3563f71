// The window's page rules that need no window: the port choice and its label, the Setting
// page's number fields and baud rate, opening and storing a port, the transfer line.
#include <gtest/gtest.h>

#include <string>

#include "app_test_env.h"
#include "firmware_loader_job.h"
#include "printer_sim.h"
#include "serial/com_port.h"
#include "setting_job.h"

namespace k40::app {
namespace {

TEST(PortChoice, ReadsWhatThePortBoxHolds) {
    const struct {
        std::string text;
        std::optional<PortChoice> choice;
    } cases[] = {
        {"COM1", PortChoice{0, {}}},
        {"com12", PortChoice{11, {}}},
        {" COM50 ", PortChoice{49, {}}},
        // Ports above COM50 by their names, as the system lists them.
        {"COM51", PortChoice{-1, "COM51"}},
        {"com256", PortChoice{-1, "COM256"}},
        {"COM257", std::nullopt},
        {"COM0", std::nullopt},
        {"COM07", std::nullopt},
        {"COM", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"ttyUSB0", std::nullopt},
        {"/dev/ttyUSB0", PortChoice{-1, "/dev/ttyUSB0"}},
        {"/dev/ttyUSB0  FTDI FT232R USB UART", PortChoice{-1, "/dev/ttyUSB0"}},
        {"  /dev/pts/4", PortChoice{-1, "/dev/pts/4"}},
        {"COM5  USB Serial Port (COM5)", PortChoice{4, {}}},
        {"COM60  Standard Serial over Bluetooth link (COM60)", PortChoice{-1, "COM60"}},
        {"\\\\.\\COM60", PortChoice{-1, "COM60"}},
        {"COM51  USB Serial Port (COM51)", PortChoice{-1, "COM51"}},
        // A numbered port typed by its device path is that numbered port.
        {"\\\\.\\COM5", PortChoice{4, {}}},
        {"\\\\.\\com13", PortChoice{12, {}}},
        {"\\\\.\\COM50", PortChoice{49, {}}},
        {"\\\\.\\COM51", PortChoice{-1, "COM51"}},
        {"\\\\.\\COM05", PortChoice{-1, "\\\\.\\COM05"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(port_choice_from_text(c.text), c.choice) << '"' << c.text << '"';
    }
}

TEST(PortChoice, ListOffersDevicesPresentThenComPorts) {
    const auto texts = port_list_texts({{"/dev/ttyUSB0", "FTDI FT232R USB UART", "usb-FTDI_A1"},
                                        {"/dev/ttyACM0", "", "usb-K40_7"},
                                        {"/dev/ttyS0", "", ""}});
    ASSERT_EQ(texts.size(), 53u);
    EXPECT_EQ(texts[0], "/dev/ttyUSB0  FTDI FT232R USB UART  (usb-FTDI_A1)");
    EXPECT_EQ(texts[1], "/dev/ttyACM0  (usb-K40_7)");
    EXPECT_EQ(texts[2], "/dev/ttyS0");
    EXPECT_EQ(texts[3], "COM1");
    EXPECT_EQ(texts[14], "COM12");
    EXPECT_EQ(texts[52], "COM50");
    // Every entry reads back as the port it names.
    EXPECT_EQ(port_choice_device(*port_choice_from_text(texts[14])), "/dev/ttyS11");
    EXPECT_EQ(port_choice_device(*port_choice_from_text(texts[0])), "/dev/ttyUSB0");
    EXPECT_EQ(port_choice_device(*port_choice_from_text(texts[1])), "/dev/ttyACM0");
}

TEST(PortChoice, StatusLabel) {
    EXPECT_EQ(port_status_text(false, {2, {}}), "No port is open!");
    EXPECT_EQ(port_status_text(true, {2, {}}), "COM3 is open!");
    EXPECT_EQ(port_status_text(true, {-1, "/dev/pts/4"}), "/dev/pts/4 is open!");
    EXPECT_EQ(port_status_text(true, {-1, "/dev/pts/4"}, true),
              "/dev/pts/4 is open! (simulated printer)");
    EXPECT_EQ(port_status_text(false, {-1, "/dev/pts/4"}, true), "No port is open!");
}

TEST(SettingRules, IntegerFieldPrompts) {
    const std::string range = "Please enter an integer between 1 and 9999.";
    const std::string integer = "Please enter an integer.";
    const struct {
        std::string text;
        std::string prompt;
        int32_t value;  // after the check, starting from 3500
    } cases[] = {
        {"1", "", 1},
        {"9999", "", 9999},
        {" 42 ", "", 42},
        {"+7", "", 7},
        {"0", range, 3500},
        {"10000", range, 3500},
        {"-5", range, 3500},
        {"", integer, 3500},
        {"12a", integer, 3500},
        {"1 2", integer, 3500},
        {"99999999999999999999", integer, 3500},
    };
    for (const auto& c : cases) {
        int32_t value = 3500;
        EXPECT_EQ(integer_field_prompt(c.text, 1, 9999, value), c.prompt) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
    int32_t timeout = 240;
    EXPECT_EQ(integer_field_prompt("501", 1, 500, timeout),
              "Please enter an integer between 1 and 500.");
}

TEST(SettingRules, BaudRateOnlyFromTheOfferedRates) {
    EXPECT_EQ(baud_choice_from_text("38400"), 38400);
    EXPECT_EQ(baud_choice_from_text(" 115200 "), 115200);
    EXPECT_EQ(baud_choice_from_text("230400"), std::nullopt);  // standard, but not offered
    EXPECT_EQ(baud_choice_from_text("fast"), std::nullopt);
}

TEST(SettingRules, OpenStoresValuesAndCloseStoresNothing) {
    test::TestEnvironment env;
    sim::PrinterSim printer;
    std::string error;
    ASSERT_TRUE(printer.start(error)) << error;
    SettingsStore store;
    ASSERT_EQ(store.open(), SettingsStore::OpenResult::Created);

    const PortChoice choice{-1, printer.devicePath()};
    const PortOpenOutcome outcome = open_and_store_port(store, choice, 38400, 60, 2000);
    ASSERT_TRUE(outcome.opened) << outcome.message;
    EXPECT_NE(serial::sharedPort.load(), serial::INVALID_PORT);
    EXPECT_EQ(serial::baudRate.load(), 38400);
    EXPECT_EQ(current_port(), choice);
    EXPECT_EQ(
        test::TestEnvironment::read(store.filePath()),
        "BAUD=38400\nCOM=255\nDEVICE=" + printer.devicePath() + "\nFRAMESIZE=2000\nTIMEOUT=60\n");
    const std::string stored = test::TestEnvironment::read(store.filePath());

    EXPECT_TRUE(close_shared_port(false));
    EXPECT_EQ(serial::sharedPort.load(), serial::INVALID_PORT);
    EXPECT_FALSE(close_shared_port(false));
    EXPECT_EQ(test::TestEnvironment::read(store.filePath()), stored);
    printer.stop();
}

TEST(SettingRules, FailedOpenStoresNothing) {
    test::TestEnvironment env;
    SettingsStore store;
    ASSERT_EQ(store.open(), SettingsStore::OpenResult::Created);
    const std::string before = test::TestEnvironment::read(store.filePath());
    const PortOpenOutcome outcome =
        open_and_store_port(store, {-1, "/dev/k40-absent"}, 115200, 240, 3500);
    EXPECT_FALSE(outcome.opened);
    EXPECT_EQ(outcome.message,
              "  This port cannot be accessed. It probably does not exist or is already in use.");
    EXPECT_EQ(outcome.reason.rfind("/dev/k40-absent: no such device", 0), 0u) << outcome.reason;
    EXPECT_EQ(serial::sharedPort.load(), serial::INVALID_PORT);
    EXPECT_EQ(test::TestEnvironment::read(store.filePath()), before);
}

TEST(TransferText, BytesRateAndTimeLeft) {
    EXPECT_EQ(transfer_text(0, 262144, 0), "0 of 262144 bytes");
    EXPECT_EQ(transfer_text(10240, 262144, 2000), "10240 of 262144 bytes, 5.0 KB/s, 49 s left");
    EXPECT_EQ(transfer_text(10240, 1024000, 1000),
              "10240 of 1024000 bytes, 10.0 KB/s, 1 min 39 s left");
    EXPECT_EQ(transfer_text(500, 1000, 1000), "500 of 1000 bytes, 500 B/s, 1 s left");
    EXPECT_EQ(transfer_text(262144, 262144, 61400),
              "262144 of 262144 bytes, 4.2 KB/s, done in 1 min 1 s");
}

// A 64 KiB file: 15 s of erase wait, then 8 KiB a second. The rate and time left count from the
// first block, so the erase never makes the time left too long.
TEST(TransferMeter, CountsFromTheFirstBlockAndSaysErasingMeanwhile) {
    int64_t now = 1000;
    TransferMeter meter([&now] { return now; });
    EXPECT_EQ(meter.text(), "");
    meter.phase(download::DownloadPhase::Erasing);  // before any file: nothing to show
    EXPECT_EQ(meter.text(), "");
    meter.progress(0, 65536);
    EXPECT_EQ(meter.text(), "0 of 65536 bytes");
    now += 100;
    meter.phase(download::DownloadPhase::Erasing);
    now += 15000;
    EXPECT_EQ(meter.text(), "Erasing flash");
    meter.phase(download::DownloadPhase::SendingBlocks);
    EXPECT_EQ(meter.text(), "0 of 65536 bytes");
    now += 6000;
    meter.progress(49152, 65536);
    EXPECT_EQ(meter.text(), "49152 of 65536 bytes, 8.0 KB/s, 2 s left");
    now += 1500;  // drawn again before the next block: the figures stay
    EXPECT_EQ(meter.text(), "49152 of 65536 bytes, 8.0 KB/s, 2 s left");
    now += 500;
    meter.progress(65536, 65536);
    EXPECT_EQ(meter.text(), "65536 of 65536 bytes, 8.0 KB/s, done in 8 s");
    EXPECT_EQ(meter.fileElapsedMs(), 23100);
    // The next file starts afresh.
    meter.progress(0, 4096);
    EXPECT_EQ(meter.text(), "0 of 4096 bytes");
}

}  // namespace
}  // namespace k40::app
