// The trace outputs on POSIX: the console is the terminal, terminals are reset and cleared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "trace_sinks.h"

namespace k40::app {
namespace {

// Opens trace outputs on real terminals and checks what opening does to them. CONSOLE may give
// either of two results, as a run without a controlling terminal has only stderr. For a named
// terminal a pseudo-terminal is built: its slave side is the output, and its master side receives
// what a screen would get.
TEST(TraceSinks, ConsoleIsTheTerminalOrTheErrorStream) {
    std::FILE* console = open_trace_sink("CONSOLE");
    ASSERT_NE(console, nullptr);
    const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY);
    if (tty < 0) {
        EXPECT_EQ(console, stderr);
    } else {
        ::close(tty);
        EXPECT_TRUE(isatty(fileno(console)));
    }
    std::vector<std::FILE*> list{console};
    close_sink_list(list);
}

TEST(TraceSinks, TerminalTokenIsResetAndCleared) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    const int keep = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    tcgetattr(keep, &raw);
    // Raw mode turns ICANON and ECHO off, so finding them set below shows that open_trace_sink
    // turned them on again.
    cfmakeraw(&raw);
    tcsetattr(keep, TCSANOW, &raw);

    std::FILE* sink = open_trace_sink(slave);  // "/dev/pts/N" contains "dev"
    ASSERT_NE(sink, nullptr);
    termios now{};
    tcgetattr(keep, &now);
    EXPECT_NE(now.c_lflag & ICANON, 0u);
    EXPECT_NE(now.c_lflag & ECHO, 0u);
    EXPECT_NE(now.c_oflag & ONLCR, 0u);
    pollfd ready{master, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 2000), 1);
    char screen[32] = {};
    const ssize_t n = ::read(master, screen, sizeof screen - 1);
    // The sequences move the cursor home, clear the screen and clear the scrollback.
    EXPECT_EQ(std::string(screen, static_cast<size_t>(n > 0 ? n : 0)), "\033[H\033[2J\033[3J");
    std::vector<std::FILE*> list{sink};
    close_sink_list(list);
    ::close(keep);
    ::close(master);
}

}  // namespace
}  // namespace k40::app
