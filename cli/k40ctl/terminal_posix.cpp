// The terminal on POSIX: isatty, termios and SIGINT.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "terminal.h"

namespace k40::cli {

std::atomic<bool> interrupted{false};

namespace {

void on_interrupt(int) {
    interrupted = true;
}

}  // namespace

void install_interrupt_handler() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

bool stdin_is_terminal() {
    return isatty(STDIN_FILENO) != 0;
}

bool stderr_is_terminal() {
    return isatty(STDERR_FILENO) != 0;
}

bool read_line_without_echo(std::string& line) {
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    }
    return ok;
}

const char* null_device() {
    return "/dev/null";
}

const char* example_port() {
    return "/dev/ttyUSB0";
}

}  // namespace k40::cli
