// Start-up without the window: settings, trace outputs, the first trace line, the stored port.
#include <gtest/gtest.h>

#include <string>

#include "app_test_env.h"
#include "capture_streams.h"
#include "download/download_thread.h"
#include "printer_sim.h"
#include "serial/com_port.h"
#include "startup.h"
#include "trace/trace.h"
#include "version.h"

namespace k40::app {
namespace {

using test::TestEnvironment;

// Calls run_startup with the settings and configuration files that a test has prepared, then
// checks both the returned result and the state shared with the rest of the program: the serial
// port, the baud rate, the download frame size and the trace outputs. Files and environment
// variables have to be in place before the call, because run_startup opens the store itself. The
// shared state outlives a test, so the Startup fixture closes the port and the outputs after each
// of its tests. The version test at the end needs none of this.
void store_values(const TestEnvironment& env, const std::string& lines) {
    std::filesystem::create_directories(env.config());
    TestEnvironment::write(env.config() + "/settings", lines);
}

class Startup : public testing::Test {
  protected:
    // Runs while env still exists, so the port and the trace files are closed before the
    // environment is taken down. Resetting sharedPort keeps a port opened by one test from showing
    // up in the next, which may expect INVALID_PORT.
    void TearDown() override {
        if (serial::sharedPort != serial::INVALID_PORT) {
            serial::com_close(serial::sharedPort);
            serial::sharedPort = serial::INVALID_PORT;
        }
        close_startup_sinks();
    }
    TestEnvironment env;
    SettingsStore store;
};

TEST_F(Startup, FirstRunWithoutConfigurationFile) {
    // Has to exist before run_startup, which writes its complaints to the error stream.
    k40::test::CaptureStreams capture;
    const StartupResult result = run_startup(store);
    EXPECT_EQ(result.store, SettingsStore::OpenResult::Created);
    EXPECT_EQ(result.settings.portIndex, 255);
    EXPECT_EQ(result.settings.baudRate, 115200);
    EXPECT_EQ(result.settings.frameSize, 3500);
    EXPECT_EQ(result.settings.timeoutSetting, 240);
    // With COM at 255 and no DEVICE stored, no port is tried, so there is no message and
    // sharedPort stays invalid.
    EXPECT_FALSE(result.portTried);
    EXPECT_EQ(result.portMessage, "");
    EXPECT_EQ(serial::sharedPort.load(), serial::INVALID_PORT);
    EXPECT_EQ(download::frameSize.load(), 3500);
    // Log and CommuLog are looked up separately, so one absent file gives two lines, in this
    // order.
    EXPECT_EQ(capture.error(),
              "cannot read config-file (" + env.home() +
                  "/K40DeviceManager.ini:[GENERAL] Log)\ncannot read config-file (" + env.home() +
                  "/K40DeviceManager.ini:[GENERAL] CommuLog)\n");
    EXPECT_TRUE(trace::trace_sinks().empty());
}

TEST_F(Startup, TraceFilesOpenedAndFirstLineWritten) {
    // Old content shows that opening empties the file: the trace read below must start with the
    // new first line.
    TestEnvironment::write("trace.txt", "from the last run\n");
    TestEnvironment::write("K40DeviceManager.ini",
                           "[GENERAL]\nLog = trace.txt, copy.txt\nCommuLog = comm.txt\n");
    run_startup(store);
    const std::string trace = TestEnvironment::read("trace.txt");
    EXPECT_TRUE(trace.starts_with("0:startup.cpp,")) << trace;
    EXPECT_TRUE(trace.ends_with(",begin 999\n")) << trace;
    EXPECT_EQ(TestEnvironment::read("copy.txt"), trace);
    EXPECT_TRUE(std::filesystem::exists("comm.txt"));
    EXPECT_EQ(commu_log_sinks().size(), 1u);
    // trace_printf reaches the Log outputs only, so comm.txt stays empty. The files are read while
    // still open, so the text must have been written out at once.
    trace::trace_printf("more\n");
    EXPECT_EQ(TestEnvironment::read("comm.txt"), "");
    EXPECT_TRUE(TestEnvironment::read("trace.txt").ends_with("begin 999\nmore\n"));
}

TEST_F(Startup, StoredDeviceIsOpenedAtTheStoredRate) {
    sim::PrinterSim printer;
    std::string error;
    ASSERT_TRUE(printer.start(error)) << error;
    // COM=255 alone would try no port, so it is DEVICE that gets this one opened. The rate and the
    // frame size differ from the creation values 115200 and 3500, so defaults cannot pass for
    // stored values.
    store_values(env, "COM=255\nBAUD=38400\nFRAMESIZE=4096\nTIMEOUT=100\nDEVICE=" +
                          printer.devicePath() + "\n");
    const StartupResult result = run_startup(store);
    EXPECT_TRUE(result.portTried);
    EXPECT_TRUE(result.portOpened);
    EXPECT_NE(serial::sharedPort.load(), serial::INVALID_PORT);
    EXPECT_EQ(serial::baudRate.load(), 38400);
    EXPECT_EQ(download::frameSize.load(), 4096);
    EXPECT_EQ(result.settings.timeoutSetting, 100);
}

TEST_F(Startup, PortThatCannotBeOpenedGivesTheMessageBack) {
    store_values(env, "DEVICE=/nonexistent/ttyK40\n");
    StartupResult result = run_startup(store);
    EXPECT_TRUE(result.portTried);
    EXPECT_FALSE(result.portOpened);
    EXPECT_EQ(result.portMessage,
              "  This port cannot be accessed. It probably does not exist or is already in use.");
    EXPECT_EQ(result.portReason,
              "/nonexistent/ttyK40: no such device; check the name and that the adapter is "
              "plugged in");
    // Neither number leads to an attempt once the rewritten file has no DEVICE line. The same
    // store is used again, so run_startup must read the file anew and return empty messages
    // instead of the earlier ones.
    for (const auto& [com, tried] : {std::pair{"50", false}, std::pair{"-1", false}}) {
        store_values(env, std::string("COM=") + com + "\n");
        result = run_startup(store);
        EXPECT_EQ(result.portTried, tried) << com;
        EXPECT_EQ(result.portMessage, "") << com;
        EXPECT_EQ(result.portReason, "") << com;
    }
}

TEST_F(Startup, MissingAndUnusableValues) {
    // No TIMEOUT: 0. A frame size below 1 is replaced by 3500; a rate that is no standard rate
    // by 115200, so that a port never opens with refused settings.
    store_values(env, "COM=255\nBAUD=12345\nFRAMESIZE=0\n");
    // The replacements are reported in the trace, so a Log file is needed to see them.
    TestEnvironment::write("K40DeviceManager.ini", "[GENERAL]\nLog=trace.txt\n");
    const StartupResult result = run_startup(store);
    EXPECT_EQ(result.store, SettingsStore::OpenResult::Opened);
    EXPECT_EQ(result.settings.timeoutSetting, 0);
    EXPECT_EQ(result.settings.frameSize, 3500);
    EXPECT_EQ(download::frameSize.load(), 3500);
    EXPECT_EQ(result.settings.baudRate, 115200);
    EXPECT_EQ(serial::baudRate.load(), 115200);
    const std::string trace = TestEnvironment::read("trace.txt");
    EXPECT_NE(trace.find(",stored frame size 0 replaced by 3500\n"), std::string::npos);
    EXPECT_NE(trace.find(",stored baud rate 12345 is not a standard rate, using 115200\n"),
              std::string::npos);
}

TEST_F(Startup, StoreThatCannotBeHadUsesTheCreationValues) {
    TestEnvironment::write(env.root() / "file", "");
    setenv("K40_CONFIG_DIR", (env.root() / "file" / "config").c_str(), 1);
    const StartupResult result = run_startup(store);
    EXPECT_EQ(result.store, SettingsStore::OpenResult::Unavailable);
    EXPECT_EQ(result.settings.portIndex, 255);
    EXPECT_EQ(result.settings.frameSize, 3500);
    // Without a store the timeout is the creation value 240; a store that opens but lacks TIMEOUT
    // gives 0 instead.
    EXPECT_EQ(result.settings.timeoutSetting, 240);
}

TEST(Version, VersionAndBuildDate) {
    EXPECT_STREQ(kVersion, "1.1.28");
    // Only the lengths are compared, since the text depends on when the program was built.
    EXPECT_EQ(std::string(build_date()).size(), 11u);  // "May 17 2010"
    EXPECT_EQ(std::string(build_time()).size(), 8u);   // "10:15:43"
}

}  // namespace
}  // namespace k40::app
