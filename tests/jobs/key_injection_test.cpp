// One injection with its day-log record against the simulated printer: the key and the record
// both land, or neither does.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "capture_streams.h"
#include "key_injection.h"
#include "protocol/frame_codec.h"
#include "replies.h"
#include "sim_fixture.h"
#include "temp_folder.h"

namespace k40::keys {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTestBdk = "0123456789ABCDEFFEDCBA9876543210";  // ANSI X9.24-1
constexpr const char* kZeros = "00000000000000000000000000000000";
constexpr const char* kKsn = "FFFF9876543210E00000";
// One injection in a working folder of its own, so that "../Log" lands in the temporary folder.
class InjectAndLog : public test::SimFixture {
  protected:
    void SetUp() override {
        test::SimFixture::SetUp();
        fs::create_directory(folder_.path() / "work");
        previous_ = fs::current_path();
        fs::current_path(folder_.path() / "work");
    }
    void TearDown() override {
        fs::current_path(previous_);
        test::SimFixture::TearDown();
    }
    InjectOutcome inject(const std::string& serial) {
        return inject_and_log(task_, log_, serial, kKsn, kTestBdk, kZeros, KeyInputType::Bdk);
    }
    std::string logText() const {
        std::ifstream in(log_.path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool printerHoldsKey() {
        bool held = false;
        sim().withState([&](sim::PrinterState& state) { held = state.keys.injected; });
        return held;
    }

    test::CaptureStreams streams_;
    test::TempFolder folder_;
    fs::path previous_;
    DukptTask task_;
    InjectionLog log_;
};

TEST_F(InjectAndLog, KeyAndRecordBothLand) {
    EXPECT_EQ(inject("SN 1"), InjectOutcome::Injected);
    EXPECT_TRUE(printerHoldsKey());
    EXPECT_EQ(logText(),
              "Device Serial Number            KSN\nSN 1        " + std::string(kKsn) + "\n");
    EXPECT_EQ(fs::path(injection_log_folder()), fs::canonical(folder_.path()) / "Log");
}

// A log that cannot be written stops the injection before anything goes to the printer.
TEST_F(InjectAndLog, UnwritableLogSendsNothing) {
    std::ofstream(folder_.path() / "Log") << "a file where the folder should be";
    EXPECT_EQ(inject("SN 1"), InjectOutcome::LogNotWritable);
    EXPECT_EQ(wire(), "");
    EXPECT_FALSE(printerHoldsKey());
    EXPECT_STREQ(inject_message(InjectOutcome::LogNotWritable),
                 "Failed in adding a record to log file!, please check whether the disk space "
                 "is full!");
}

TEST_F(InjectAndLog, RefusedKeyOrClosedPortLeavesNoRecord) {
    sim().injectFault(sim::Fault::RefuseKey);
    EXPECT_EQ(inject("SN 1"), InjectOutcome::InjectFailed);
    EXPECT_EQ(logText(), "Device Serial Number            KSN\n");
    serial::sharedPort = serial::INVALID_PORT;
    sim().clearLogs();
    EXPECT_EQ(inject("SN 2"), InjectOutcome::InjectFailed);
    EXPECT_EQ(wire(), "");
    EXPECT_EQ(logText(), "Device Serial Number            KSN\n");
}

// Another writer appends to the log while the printer refuses the key: the record cannot be
// taken back without cutting the other line, so it stays, and the outcome says so.
TEST_F(InjectAndLog, RecordThatCannotBeTakenBackIsSaidSo) {
    ASSERT_EQ(inject("SN 1"), InjectOutcome::Injected);
    const std::string path = log_.path;
    sim().setFrameHandler(protocol::command::kKeyInject,
                          [path](sim::PrinterSim&, sim::PrinterState&, const sim::Request& r) {
                              std::ofstream(path, std::ios::app) << "other        writer\n";
                              return sim::Reply{sim::frame_reply(0x9C, r.sequence, {1, 4, 0, 1})};
                          });
    EXPECT_EQ(inject("SN 2"), InjectOutcome::RecordNotWithdrawn);
    EXPECT_STREQ(inject_message(InjectOutcome::RecordNotWithdrawn), kInjectFailed);
    EXPECT_EQ(log_.problem, fs::canonical(path).string() +
                                ": cannot take the record back: the file no longer ends with it");
    EXPECT_EQ(logText(), "Device Serial Number            KSN\nSN 1        " + std::string(kKsn) +
                             "\nSN 2        " + kKsn + "\nother        writer\n");
}

// A real full disk (a small tmpfs, mounted when the test runs as root): the day's file exists and
// ends at a block boundary, so the record is the first write that needs space. It is written
// before the key is sent: nothing reaches the printer and the file stays as it was.
class FullDisk : public InjectAndLog {
  protected:
    void SetUp() override {
        InjectAndLog::SetUp();
        disk_ = folder_.path() / "disk";
        fs::create_directory(disk_);
        if (geteuid() != 0 ||
            mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
            GTEST_SKIP() << "needs root to mount a small file system";
        }
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) {
            umount2(disk_.c_str(), MNT_DETACH);
        }
        InjectAndLog::TearDown();
    }
    // Writes until the file system refuses with ENOSPC.
    void fill() {
        std::FILE* filler = std::fopen((disk_ / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        std::setvbuf(filler, nullptr, _IONBF, 0);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        while (std::fputc('x', filler) != EOF) {
        }
        std::fclose(filler);
    }

    fs::path disk_;
    bool mounted_ = false;
};

TEST_F(FullDisk, RecordThatCannotBeWrittenSendsNothing) {
    log_.folder = (disk_ / "Log").string();
    ASSERT_EQ(inject("SN 1"), InjectOutcome::Injected);
    const std::string path = log_.path;
    std::string text = logText();
    text += std::string(4096 - text.size() - 1, '-') + "\n";  // a block exactly
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fill();
    sim().clearLogs();

    EXPECT_EQ(inject("SN 2"), InjectOutcome::LogNotWritable);
    EXPECT_EQ(wire(), "") << "no injection frame";
    EXPECT_EQ(logText(), text);
    EXPECT_EQ(log_.problem, path + ": cannot write the record: the disk is full");
}

}  // namespace
}  // namespace k40::keys
