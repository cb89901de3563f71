// One injection with its day-log record against the simulated printer: the key and the record
// both land, or neither does.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "capture_streams.h"
#include "injection_guard.h"
#include "key_injection.h"
#include "key_ledger.h"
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

// The key went out and no answer says whether the printer took it: it may hold the key, so its
// record stays in the log (the ledger keeps its KSN spent too).
TEST_F(InjectAndLog, KeyThePrinterMayHoldKeepsItsRecord) {
    // What the ledger is told: never "refused" for a printer that may hold the key.
    struct EndRecorder : InjectionGuard {
        bool reserve(const InjectionAttempt&) override { return true; }
        bool complete(InjectionEnd e, int32_t) override {
            end = e;
            return true;
        }
        const std::string& problem() const override { return none; }
        InjectionEnd end = InjectionEnd::NotSent;
        std::string none;
    };
    struct Case {
        const char* serial;
        std::function<void(sim::PrinterSim&)> arm;
        InjectionEnd end;
    };
    const Case cases[] = {
        {"SN-GARBLED", [](sim::PrinterSim& s) { s.injectFault(sim::Fault::CorruptFrame); },
         InjectionEnd::NoReply},
        {"SN-SILENT", [](sim::PrinterSim& s) { s.injectFault(sim::Fault::NoReply); },
         InjectionEnd::NoReply},
        {"SN-UNPLUGGED", [](sim::PrinterSim& s) { s.hangUpAt(1); },  // last: the line is gone
         InjectionEnd::LineLost},
    };
    std::string expected = "Device Serial Number            KSN\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        c.arm(sim());
        EndRecorder guard;
        EXPECT_EQ(inject_and_log(task_, log_, c.serial, kKsn, kTestBdk, kZeros, KeyInputType::Bdk,
                                 &guard),
                  InjectOutcome::KeyUnconfirmed);
        EXPECT_EQ(guard.end, c.end);
        expected += std::string(c.serial) + "        " + kKsn + "\n";
        EXPECT_EQ(logText(), expected);
    }
    EXPECT_EQ(inject_failure_lines(InjectOutcome::KeyUnconfirmed, ""),
              (std::vector<std::string>{kInjectFailed, kRecordKept}));
}

// The log folder's lock is not held during the exchange: other programs append their records and
// take theirs back meanwhile. A refused key's record is taken back wherever it now stands, and
// no other line is lost.
TEST_F(InjectAndLog, RefusedKeyTakesItsOwnRecordBackWhereverItStands) {
    ASSERT_EQ(inject("SN 1"), InjectOutcome::Injected);
    const std::string header = "Device Serial Number            KSN\n";
    const std::string first = "SN 1        " + std::string(kKsn) + "\n";
    struct Case {
        const char* name;
        std::string during;  // the file as the other programs leave it, before our record
        std::string after;   // what they append after it
    };
    const Case cases[] = {
        {"appended after it", header + first, "other        writer\n"},
        {"a line before it taken back", header, "other        writer\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(log_.path, std::ios::binary | std::ios::trunc) << header << first;
        const std::string path = log_.path;
        sim().setFrameHandler(
            protocol::command::kKeyInject,
            [&c, path](sim::PrinterSim&, sim::PrinterState&, const sim::Request& r) {
                std::ifstream in(path, std::ios::binary);
                std::string text((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
                text.replace(0, text.find("SN 2"), c.during);
                std::ofstream(path, std::ios::binary | std::ios::trunc) << text << c.after;
                return sim::Reply{sim::frame_reply(0x9C, r.sequence, {1, 4, 0, 1})};
            });
        EXPECT_EQ(inject("SN 2"), InjectOutcome::InjectFailed);
        EXPECT_EQ(logText(), c.during + c.after);
    }
}

// A record that is no longer in the file (removed by hand meanwhile) cannot be taken back: the
// outcome says so, with the file.
TEST_F(InjectAndLog, RecordThatCannotBeTakenBackIsSaidSo) {
    ASSERT_EQ(inject("SN 1"), InjectOutcome::Injected);
    const std::string path = log_.path;
    sim().setFrameHandler(protocol::command::kKeyInject,
                          [path](sim::PrinterSim&, sim::PrinterState&, const sim::Request& r) {
                              std::ofstream(path, std::ios::binary | std::ios::trunc)
                                  << "Device Serial Number            KSN\n";
                              return sim::Reply{sim::frame_reply(0x9C, r.sequence, {1, 4, 0, 1})};
                          });
    EXPECT_EQ(inject("SN 2"), InjectOutcome::RecordNotWithdrawn);
    EXPECT_STREQ(inject_message(InjectOutcome::RecordNotWithdrawn), kInjectFailed);
    EXPECT_EQ(log_.problem, fs::canonical(path).string() +
                                ": cannot take the record back: the file no longer holds it");
}

// What the day log held when the ledger reserved the KSN, around the ledger's own guard.
class LogAtReservation : public InjectionGuard {
  public:
    LogAtReservation(ledger::LedgerInjectionGuard& ledger, const InjectionLog& log)
        : ledger_(ledger), log_(log) {}
    bool reserve(const InjectionAttempt& attempt) override {
        logText.clear();
        if (fs::is_regular_file(log_.path)) {
            std::ifstream in(log_.path, std::ios::binary);
            logText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return ledger_.reserve(attempt);
    }
    bool complete(InjectionEnd end, int32_t code) override { return ledger_.complete(end, code); }
    const std::string& problem() const override { return ledger_.problem(); }

    std::string logText;

  private:
    ledger::LedgerInjectionGuard& ledger_;
    const InjectionLog& log_;
};

// The KSN is reserved before the day log's record is written: a program that stops between the
// two leaves a spent KSN, never a record that the ledger lacks. A record that then cannot be
// written sends nothing and leaves the KSN free.
TEST_F(InjectAndLog, KsnIsReservedBeforeTheRecordIsWritten) {
    const std::string ledgerFile = (folder_.path() / "ledger.sqlite3").string();
    ASSERT_TRUE(ledger::open_ledger(ledgerFile, ledger::LedgerOpening::Create).status.ok());
    ledger::LedgerInjectionGuard ledger({ledgerFile, "bench", "pty", "1.0"});
    LogAtReservation guard(ledger, log_);
    const std::string header = "Device Serial Number            KSN\n";
    ASSERT_EQ(
        inject_and_log(task_, log_, "SN 1", kKsn, kTestBdk, kZeros, KeyInputType::Bdk, &guard),
        InjectOutcome::Injected);
    EXPECT_EQ(guard.logText, header);
    EXPECT_EQ(logText(), header + "SN 1        " + kKsn + "\n");

    // The day's file replaced by a folder: it opens, but no record can be appended to it.
    const std::string path = log_.path;
    fs::rename(path, path + ".kept");
    fs::create_directory(path);
    sim().clearLogs();
    constexpr const char* kNext = "FFFF9876543211000000";
    EXPECT_EQ(
        inject_and_log(task_, log_, "SN 2", kNext, kTestBdk, kZeros, KeyInputType::Bdk, &guard),
        InjectOutcome::LogNotWritable);
    EXPECT_EQ(wire(), "") << "no injection frame";
    fs::remove(path);
    fs::rename(path + ".kept", path);
    EXPECT_EQ(
        inject_and_log(task_, log_, "SN 3", kNext, kTestBdk, kZeros, KeyInputType::Bdk, &guard),
        InjectOutcome::Injected)
        << "the KSN of the record that could not be written is free: " << ledger.problem();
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
