// The port module on a real pseudo-terminal: the read timing rules, exclusive use, closing
// under a blocked reader, line settings.
#include <gtest/gtest.h>
#include <pthread.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <thread>
#include <vector>

#include "pty_line.h"
#include "serial/com_port.h"
#include "serial/open_failure.h"
#include "sim_fixture.h"
#include "temp_folder.h"
#include "thread_wait.h"
#include "vec_file.h"

namespace k40::serial {
namespace {

using Clock = std::chrono::steady_clock;
using test::elapsed_ms;

// The far end of the line: the master side of a pseudo-terminal, written by the test.
class PortOnPty : public testing::Test {
  protected:
    // The line opens first because the port needs its device path. If an assertion fails here,
    // gtest skips the test body but still calls TearDown, which then gets INVALID_PORT, and
    // com_close answers that with 0.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(line_.open(error)) << error;
        port_ = com_open_name(line_.devicePath().c_str(), 115200);
        ASSERT_NE(port_, INVALID_PORT);
    }
    // The result is not checked: a test may have closed the port itself and left INVALID_PORT in
    // port_.
    void TearDown() override { com_close(port_); }

    void send(const std::vector<uint8_t>& bytes) {
        // A failed ASSERT leaves just this helper, not the test that called it. The failure is
        // recorded and the test runs on.
        ASSERT_TRUE(line_.writeAll(bytes.data(), static_cast<uint32_t>(bytes.size())));
    }
    // What the tool wrote, read on the far end within @p wait_ms.
    std::vector<uint8_t> far_end_reads(size_t count, int wait_ms = 2000) {
        // Polls the master side until count bytes are in or the time is up. The result can be
        // shorter than count after a time-out, or longer because one read takes up to 4096 bytes,
        // so callers should compare the whole vector.
        std::vector<uint8_t> got;
        const auto start = Clock::now();
        uint8_t buf[4096];
        while (got.size() < count && elapsed_ms(start) < wait_ms) {
            const int32_t n = line_.readAvailable(buf, sizeof buf);
            // A negative n is an error value and counts as zero here; used as it is, it would put
            // the end of the range before its start.
            got.insert(got.end(), buf, buf + (n > 0 ? n : 0));
            if (n <= 0) {
                // Sleeps just when nothing came, so a long transfer is drained without pauses.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return got;
    }

    sim::PtyLine line_;
    // The handle that TearDown closes. A test that closes or replaces the port must store the new
    // handle or INVALID_PORT here.
    PortHandle port_ = INVALID_PORT;
};

// The read asks for six bytes and gets four. The 30 ms gaps are below the 100 ms limit, so they
// must not end the read, while the silence after the fourth byte must.
TEST_F(PortOnPty, ShortReplyEndsAHundredMillisecondsAfterItsLastByte) {
    // A plain variable is enough although two threads use it: the sender writes it, and this
    // thread reads it after join().
    Clock::time_point last_sent;
    std::thread sender([&] {
        for (uint8_t b : {0x00, 0xC0, 0x06, 0xC1}) {
            // Stamped before the write: the byte arrives after the stamp however late this
            // thread runs, so the measured silence is never shorter than the real one.
            last_sent = Clock::now();
            send({b});
            std::this_thread::sleep_for(std::chrono::milliseconds(30));  // bytes 30 ms apart
        }
    });
    uint8_t buf[6] = {};
    const int32_t n = com_read(port_, buf, 6, 2000);
    const Clock::time_point returned = Clock::now();
    sender.join();
    EXPECT_EQ(n, 4);
    EXPECT_EQ(test::to_hex({buf, buf + 4}), "00 C0 06 C1");
    // More than 100 ms of silence after the fourth byte ends the read, long before the wait.
    const auto after_last =
        std::chrono::duration_cast<std::chrono::milliseconds>(returned - last_sent);
    EXPECT_GE(after_last.count(), 100);
    // The last byte goes out about 90 ms into the read. A read that used up its whole 2000 ms
    // would return some 1900 ms after it and fail here.
    EXPECT_LT(after_last.count(), 1000);
}

TEST_F(PortOnPty, SilenceReturnsZeroAfterTheWholeWait) {
    uint8_t buf[6];
    const auto start = Clock::now();
    // Silence gives 0, which callers can tell apart from the -1 of a bad handle and from
    // kLineLost. No byte arrives, so the 400 ms wait decides and not the 100 ms gap rule.
    EXPECT_EQ(com_read(port_, buf, 6, 400), 0);
    const long took = elapsed_ms(start);
    EXPECT_GE(took, 400);
    EXPECT_LT(took, 1500);
}

TEST_F(PortOnPty, ReadTakesNoMoreThanAskedAndLeavesTheRestQueued) {
    // Eight bytes go out in one write, two more than the first read asks for.
    send(test::from_hex("00 C0 04 C1 C0 03 30 C1"));
    uint8_t buf[8] = {};
    ASSERT_EQ(com_read(port_, buf, 6, 2000), 6);
    EXPECT_EQ(test::to_hex({buf, buf + 6}), "00 C0 04 C1 C0 03");
    // Asks for six again, but just two are left, so this read ends through the silence rule with a
    // count of 2.
    ASSERT_EQ(com_read(port_, buf, 6, 2000), 2);
    EXPECT_EQ(test::to_hex({buf, buf + 2}), "30 C1");
}

TEST_F(PortOnPty, ReadReturnsAsSoonAsTheCountHasArrived) {
    send(test::from_hex("01 02 03"));
    uint8_t buf[3];
    const auto start = Clock::now();
    ASSERT_EQ(com_read(port_, buf, 3, 5000), 3);
    // The limit lies under the 100 ms gap: a read that still waited for silence after the third
    // byte would take at least 100 ms and fail.
    EXPECT_LT(elapsed_ms(start), 90);  // no inter-byte wait once the count is complete
}

TEST_F(PortOnPty, PauseOfMoreThanAHundredMillisecondsSplitsAReply) {
    std::thread sender([this] {
        send(test::from_hex("C0 03"));
        // At 300 ms the pause is three times the gap limit. The first read ends about 100 ms into
        // it, and the second then waits some 200 ms for its first byte, well within its 2000 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        send(test::from_hex("30 C1"));
    });
    uint8_t buf[200];
    const int32_t first = com_read(port_, buf, sizeof buf, 2000);
    // Stores behind the two bytes of the first read, with the size cut by the same two so that it
    // stays inside buf.
    const int32_t second = com_read(port_, buf + 2, sizeof buf - 2, 2000);
    sender.join();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
}

TEST_F(PortOnPty, ReadSurvivesSignals) {
    struct sigaction action {};
    // The handler does nothing but has to exist, because the default action of SIGUSR1 ends the
    // process. The empty braces above leave sa_flags at 0.
    action.sa_handler = [](int) {};
    sigaction(SIGUSR1, &action, nullptr);  // no SA_RESTART: interrupted calls return EINTR
    // The signals must hit the thread that sits in com_read. One sent to the whole process could
    // be delivered to another thread and interrupt nothing here.
    const pthread_t reader_thread = pthread_self();
    std::atomic<bool> done{false};
    std::thread pest([&] {
        // Twenty signals 10 ms apart take about 200 ms. That is longer than the byte gap but far
        // below the 3000 ms wait, so the read has to go on waiting after each interruption and
        // still get the three bytes sent afterwards.
        for (int i = 0; i < 20 && !done; ++i) {
            pthread_kill(reader_thread, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        send(test::from_hex("C0 06 C1"));
    });
    uint8_t buf[6];
    const int32_t n = com_read(port_, buf, 6, 3000);
    // Set before join(), so that the other thread stops signalling if the read came back early.
    done = true;
    pest.join();
    EXPECT_EQ(n, 3);
}

TEST_F(PortOnPty, WritePutsEveryByteOnTheLine) {
    std::vector<uint8_t> frame(20016);
    for (size_t i = 0; i < frame.size(); ++i) {
        // Byte i is the low byte of i * 7, for example 0, 7, 14, and 3 at i = 37 (259 - 256).
        // Neighbours differ and all 256 values occur, control characters included, so a byte that
        // the terminal layer drops or translates shows up in the comparison.
        frame[i] = static_cast<uint8_t>(i * 7);
    }
    std::vector<uint8_t> seen;
    // The far end must be drained during the write: a pseudo-terminal buffers a limited amount,
    // and a write of 20016 bytes could otherwise block.
    std::thread reader([&] { seen = far_end_reads(frame.size()); });
    EXPECT_EQ(com_write(port_, frame.data(), static_cast<uint32_t>(frame.size())), 20016);
    reader.join();
    EXPECT_EQ(seen, frame);
}

TEST_F(PortOnPty, PurgeDiscardsWhatHasArrived) {
    send(test::from_hex("C0 06 C1 C0 06 C1"));
    uint8_t buf[6];
    ASSERT_EQ(com_read(port_, buf, 3, 2000), 3);  // the burst is here; half of it stays queued
    // Purge reports success as 1; for an invalid handle it returns 0.
    EXPECT_EQ(com_purge(port_), 1);
    EXPECT_EQ(com_read(port_, buf, 6, 200), 0);
}

TEST_F(PortOnPty, SecondOpenOfTheSameDeviceFailsUntilClosed) {
    // The handle from SetUp is still open, so this second open has to fail and must say that the
    // holder is this same program.
    EXPECT_EQ(com_open_name(line_.devicePath().c_str(), 115200), INVALID_PORT);
    EXPECT_EQ(com_last_open_error(),
              line_.devicePath() + ": busy; this program already has it open");
    ASSERT_EQ(com_close(port_), 1);
    // Goes into port_ so that TearDown closes the new handle.
    port_ = com_open_name(line_.devicePath().c_str(), 115200);
    EXPECT_NE(port_, INVALID_PORT);
    // A successful open clears the text that the failed one left behind.
    EXPECT_EQ(com_last_open_error(), "");
}

TEST_F(PortOnPty, ClosingUnderABlockedReaderEndsTheReadAtOnce) {
    // Starts at 1 so that the check for -1 cannot pass unless the read really stored its result.
    std::atomic<int32_t> result{1};
    std::atomic<long> took{0};
    // A copy, because port_ is replaced further down while the old value is still needed for the
    // stale calls.
    const PortHandle handle = port_;
    // Stays 0 until the reader has published its thread number; the loop below spins on that.
    std::atomic<long> reader_number{0};
    std::thread reader([&] {
        reader_number = test::this_thread_number();
        uint8_t buf[6];
        const auto start = Clock::now();
        result = com_read(handle, buf, 6, 10000);
        took = elapsed_ms(start);
    });
    while (reader_number == 0) {
        std::this_thread::yield();
    }
    // Without this wait the close could come before the read, and the test would merely show that
    // a closed handle is refused.
    EXPECT_TRUE(test::wait_until_in_syscall(reader_number, SYS_ppoll));  // the reader waits now
    EXPECT_EQ(com_close(port_), 1);
    reader.join();
    EXPECT_EQ(result, -1);
    EXPECT_LT(took, 2000);

    // A port opened afterwards never receives what the old handle's user writes.
    sim::PtyLine other;
    std::string error;
    ASSERT_TRUE(other.open(error)) << error;
    port_ = com_open_name(other.devicePath().c_str(), 115200);
    ASSERT_NE(port_, INVALID_PORT);
    // The system may give the new port the descriptor number that the old one had. The handles
    // must differ all the same, or the stale write below would reach the new device.
    EXPECT_NE(port_, handle);
    const uint8_t stale[3] = {0xC0, 0x05, 0xC1};
    EXPECT_EQ(com_write(handle, stale, 3), -1);
    uint8_t buf[8];
    EXPECT_EQ(com_read(handle, buf, 8, 100), -1);
    // Gives a stray byte time to arrive, so that the 0 below means nothing was sent and not that
    // it was read too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(other.readAvailable(buf, sizeof buf), 0);
}

TEST_F(PortOnPty, HangUpIsALostLineNotATimeOut) {
    EXPECT_EQ(com_line_lost(port_), "");
    EXPECT_EQ(line_lost_message(port_), "");
    send(test::from_hex("C0 06"));
    uint8_t buf[8];
    // Takes both bytes before the hang-up, so that nothing is left queued for the reads that
    // follow.
    ASSERT_EQ(com_read(port_, buf, 2, 2000), 2);
    line_.close();  // the far end hangs up
    // Every call ends at once from now on, also with a long wait.
    EXPECT_EQ(com_read(port_, buf, 8, 60000), kLineLost);
    // The loss is a lasting state of the port: asking again gives the same answer and does not
    // start a new wait.
    EXPECT_EQ(com_read(port_, buf, 8, 60000), kLineLost);
    const uint8_t enq[3] = {0xC0, 0x05, 0xC1};
    EXPECT_EQ(com_write(port_, enq, 3), kLineLost);
    // The wording is left open; the test needs it to be non-empty and to appear unchanged in the
    // message for the user.
    const std::string reason = com_line_lost(port_);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(line_lost_message(port_), "The printer's line was lost: " + reason);
    ASSERT_EQ(com_close(port_), 1);
    EXPECT_EQ(com_line_lost(port_), "");  // a closed port has no line to lose
    // Already closed above, so TearDown must not be handed the old handle.
    port_ = INVALID_PORT;
}

TEST_F(PortOnPty, HangUpEndsABlockedReadAtOnce) {
    std::atomic<int32_t> result{1};
    // The reader uses port_ itself, which is fine because this thread does not change it before
    // join().
    std::thread reader([&] {
        uint8_t buf[6];
        result = com_read(port_, buf, 6, 60000);
    });
    // The hang-up may come before or during the read: either way the read sees it.
    line_.close();
    reader.join();
    EXPECT_EQ(result, kLineLost);
    EXPECT_FALSE(com_line_lost(port_).empty());
}

TEST_F(PortOnPty, EveryStandardRateIsAppliedAndOthersAreRefused) {
    for (int32_t rate : {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600,
                         115200, 128000, 256000}) {
        EXPECT_EQ(com_set_line(port_, rate), 1) << rate;
    }
    EXPECT_EQ(com_set_line(port_, -1), 0);
    // 250000 lies between two accepted rates, 128000 and 256000, so this shows that a rate is
    // refused and not rounded to a neighbour.
    EXPECT_EQ(com_set_line(port_, 250000), 0);
    // A port whose line settings are refused never counts as open.
    ASSERT_EQ(com_close(port_), 1);
    port_ = com_open_name(line_.devicePath().c_str(), 250000);
    EXPECT_EQ(port_, INVALID_PORT);
    EXPECT_EQ(com_last_open_error(),
              line_.devicePath() + ": the device refused the line settings (250000 baud)");
    // Opening the same device again at a good rate shows that the refused open kept no hold on it.
    port_ = com_open_name(line_.devicePath().c_str(), 9600);
    EXPECT_NE(port_, INVALID_PORT);
}

TEST(PortModule, InvalidAndClosedHandlesTouchNoDevice) {
    uint8_t buf[4] = {};
    // One value that means no port, and one number that no open in this test has returned.
    for (PortHandle handle : {INVALID_PORT, PortHandle{12345}}) {
        // Read and write fail with -1 because 0 already means that nothing came; purge, line
        // setting and close answer 1 or 0.
        EXPECT_EQ(com_read(handle, buf, 4, 100), -1);
        EXPECT_EQ(com_write(handle, buf, 4), -1);
        EXPECT_EQ(com_purge(handle), 0);
        EXPECT_EQ(com_set_line(handle, 9600), 0);
        EXPECT_EQ(com_close(handle), 0);
    }
}

TEST(PortModule, DevicesThatAreMissingOrNoSerialLineAreRefused) {
    EXPECT_EQ(com_open_name("/dev/does-not-exist", 115200), INVALID_PORT);
    EXPECT_EQ(com_last_open_error(),
              "/dev/does-not-exist: no such device; check the name and that the adapter is "
              "plugged in");
    // A null name must give an ordinary refusal.
    EXPECT_EQ(com_open_name(nullptr, 115200), INVALID_PORT);
    const std::string plain = testing::TempDir() + "k40-not-a-tty";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is opened as a port.
    std::ofstream(plain) << "x";
    EXPECT_EQ(com_open_name(plain.c_str(), 115200), INVALID_PORT);
    EXPECT_EQ(com_last_open_error(), plain + ": not a serial device");
    std::remove(plain.c_str());
    EXPECT_EQ(com_open_number(0, 115200), INVALID_PORT);
    EXPECT_EQ(com_last_open_error(), "COM0: no such port; ports are numbered from 1");
}

// The reason a port did not open, as the technician reads it under the system's message.
TEST(PortModule, ReasonTextsNameWhatToDo) {
    struct Case {
        OpenFailureFacts facts;
        const char* text;
    };
    // Fills in the path and the problem; the rest keeps its defaults. Cases that use the result
    // unchanged therefore check the wording when no group, owner or holder is known.
    auto facts = [](OpenProblem problem) {
        OpenFailureFacts f;
        f.path = "/dev/ttyUSB0";
        f.problem = problem;
        return f;
    };
    OpenFailureFacts group = facts(OpenProblem::PermissionDenied);
    group.group = "dialout";
    group.owner = "root";
    group.groupMayUse = true;
    group.user = "anna";
    OpenFailureFacts owner_only = group;
    // The group's name stays filled in, so this flag alone moves the text from joining the group
    // to the owner.
    owner_only.groupMayUse = false;
    OpenFailureFacts holder = facts(OpenProblem::Busy);
    holder.holderPid = 4711;
    holder.holderName = "minicom";
    OpenFailureFacts here = holder;
    // The process number and name are still set; the text must drop them when the holder is this
    // program.
    here.heldHere = true;
    OpenFailureFacts other = facts(OpenProblem::Other);
    // For a problem without a text of its own, the system's wording of the error number is used,
    // here that of EIO.
    other.systemError = EIO;
    const Case cases[] = {
        {group,
         "/dev/ttyUSB0: permission denied; join the group 'dialout' that owns it (sudo usermod "
         "-aG dialout anna), then log in again"},
        {owner_only, "/dev/ttyUSB0: permission denied; only its owner 'root' may open it"},
        {facts(OpenProblem::PermissionDenied), "/dev/ttyUSB0: permission denied"},
        {holder, "/dev/ttyUSB0: busy; process 4711 (minicom) has it open"},
        {here, "/dev/ttyUSB0: busy; this program already has it open"},
        {facts(OpenProblem::Busy), "/dev/ttyUSB0: busy; another program has it open"},
        {other, "/dev/ttyUSB0: Input/output error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(open_failure_text(c.facts), c.text);
    }
}

// A device the user may not open: shown for real by a process without root's rights.
TEST(PortModule, PermissionDeniedNamesTheGroupOfTheDevice) {
    test::TempFolder folder;
    const std::string device = folder.write("ttyK40", {});
    // Permission bits do not stop root, so a root run has to give up its rights in a child to be
    // refused at all.
    const bool root = geteuid() == 0;
    // Other users must be able to pass through the folder; otherwise the child would fail at the
    // folder and not at the device.
    chmod(folder.path().c_str(), 0755);
    // As root the group may read and write, so the advice is to join it. Otherwise mode 0000 shuts
    // out even the owner who runs the test, and the text names the owner instead.
    chmod(device.c_str(), root ? 0660 : 0000);
    struct stat node {};
    ASSERT_EQ(stat(device.c_str(), &node), 0);
    const group* owner_group = getgrgid(node.st_gid);
    ASSERT_NE(owner_group, nullptr);
    // The child has its own copy of memory, so its reason text has to come back through a pipe.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        // As root, become a user outside the device's group (nobody).
        const bool dropped =
            !root || (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0);
        // The groups go first and the user last, since setuid takes away the right to change the
        // others. If a step fails, the open is not tried and "not refused" is sent, which fails
        // the final comparison.
        const bool refused = dropped && com_open_name(device.c_str(), 115200) == INVALID_PORT;
        const std::string reason = refused ? com_last_open_error() : "not refused";
        [[maybe_unused]] const ssize_t n = write(pipe_ends[1], reason.data(), reason.size());
        // Leaves without exit handlers or stream flushing, which belong to the parent's test run.
        _exit(0);
    }
    // The parent must close its own writing end, or the loop below would never see the end of the
    // pipe.
    close(pipe_ends[1]);
    std::string reason;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        reason.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_ends[0]);
    // Collects the finished child so that no zombie process remains.
    waitpid(child, nullptr, 0);
    const std::string expected =
        root ? device + ": permission denied; join the group '" + owner_group->gr_name +
                   "' that owns it (sudo usermod -aG " + owner_group->gr_name +
                   " nobody), then "
                   "log in again"
             : device + ": permission denied; only its owner '" + getpwuid(geteuid())->pw_name +
                   "' may open it";
    EXPECT_EQ(reason, expected);
}

TEST(PortModule, ReadWithoutBufferFails) {
    sim::PtyLine line;
    std::string error;
    ASSERT_TRUE(line.open(error));
    const PortHandle port = com_open_name(line.devicePath().c_str(), 115200);
    ASSERT_NE(port, INVALID_PORT);
    // The port is open and valid, so the -1 comes from the missing buffer.
    EXPECT_EQ(com_read(port, nullptr, 4, 100), -1);
    com_close(port);
}

}  // namespace
}  // namespace k40::serial
