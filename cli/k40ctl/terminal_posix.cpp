// The terminal on POSIX: isatty, termios, its size and SIGINT.
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "terminal.h"

namespace k40::cli {

std::atomic<bool> interrupted{false};
std::atomic<int> interrupt_count{0};

namespace {

// Runs as a signal handler, so it does no more than update two atomics. Nothing in this file
// clears the flag again.
void on_interrupt(int) {
    interrupted = true;
    interrupt_count.fetch_add(1);
}

}  // namespace

void install_interrupt_handler() {
    // The zeroed flags leave SA_RESTART off, so a blocked read() fails with EINTR instead of
    // resuming. read_typed_line() reports that as 0, which lets its caller look at interrupted.
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

// SIGTERM shares the handler, so it also raises interrupt_count.
void install_stop_handler() {
    install_interrupt_handler();
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
}

bool stdin_is_terminal() {
    return isatty(STDIN_FILENO) != 0;
}

bool stderr_is_terminal() {
    return isatty(STDERR_FILENO) != 0;
}

bool stderr_takes_cursor_moves() {
    const char* term = std::getenv("TERM");
    // An unset TERM counts as able to move the cursor; only the exact value "dumb" rules it out.
    return stderr_is_terminal() && (term == nullptr || std::strcmp(term, "dumb") != 0);
}

TerminalSize stderr_size() {
    TerminalSize size;
    winsize window{};
    // Some terminals answer the request with zero columns; the defaults of 80 and 0 then stay.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_col > 0) {
        size.columns = window.ws_col;
        size.rows = window.ws_row;
    }
    return size;
}

bool stderr_takes_utf8() {
    // The answer follows the process's current locale, which is "C" until setlocale() is called,
    // so the locale must be set first.
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

int read_typed_line(std::string& line, int wait_ms) {
    static std::string pending;  // what came after the last line given (read by the main thread)
    size_t end = pending.find('\n');
    // One read can bring several lines: after "ab\ncd\n" this call gives "ab" and the next gives
    // "cd" from pending, without waiting.
    if (end == std::string::npos) {
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        if (poll(&ready, 1, wait_ms) <= 0) {
            return 0;
        }
        char buffer[512];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0) {
            return errno == EINTR || errno == EAGAIN ? 0 : -1;
        }
        if (got == 0) {
            if (pending.empty()) {
                return -1;
            }
            // Text cut off by the end of input still counts as a line: "abc" is returned with 1,
            // and -1 comes only once pending is empty.
            pending += '\n';  // the last line, without its line break
        } else {
            pending.append(buffer, static_cast<size_t>(got));
        }
        end = pending.find('\n');
        // An unfinished line stays in pending, and later calls add to it.
        if (end == std::string::npos) {
            return 0;
        }
    }
    line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return 1;
}

namespace {

// The terminal's settings from before a prompt turned echo off, for the signal handler: Ctrl-C
// or a kill during a prompt must not leave the user's terminal without echo.
termios echoSettings{};

// Restores echo first, then raises the signal again with its default action, so the process ends
// with the status of that signal. While echo is off, Ctrl-C therefore ends the program instead of
// setting interrupted.
void restore_echo_and_end(int signal_number) {
    tcsetattr(STDIN_FILENO, TCSANOW, &echoSettings);  // async-signal-safe
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// The constructor and destructor both walk this list; entry i belongs to before[i] in Saved.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

struct EchoOff::Saved {
    termios settings{};
    struct sigaction before[std::size(kEndingSignals)]{};
};

EchoOff::EchoOff() {
    termios settings{};
    if (tcgetattr(STDIN_FILENO, &settings) != 0) {
        return;
    }
    saved_ = std::make_unique<Saved>();
    saved_->settings = settings;
    // The handler reads this copy, so it must be filled before the handlers are installed, and
    // they must be in place before echo goes off.
    echoSettings = settings;
    struct sigaction action {};
    action.sa_handler = restore_echo_and_end;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
        sigaction(kEndingSignals[i], &action, &saved_->before[i]);
    }
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed but not yet read, so keys pressed before the prompt do
    // not become part of the answer.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &settings);
}

EchoOff::~EchoOff() {
    if (saved_ != nullptr) {
        // Echo comes back before the old handlers do; in the other order, a signal in between
        // could end the process with echo still off.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_->settings);
        for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
            sigaction(kEndingSignals[i], &saved_->before[i], nullptr);
        }
    }
}

const char* null_device() {
    return "/dev/null";
}

const char* example_port() {
    return "/dev/ttyUSB0";
}

}  // namespace k40::cli
