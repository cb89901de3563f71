// The terminal on POSIX: isatty, termios and SIGINT.
#include <termios.h>
#include <unistd.h>

#include <csignal>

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

struct EchoOff::Saved {
    termios settings{};
};

EchoOff::EchoOff() {
    termios settings{};
    if (tcgetattr(STDIN_FILENO, &settings) != 0) {
        return;
    }
    saved_ = std::make_unique<Saved>(Saved{settings});
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &settings);
}

EchoOff::~EchoOff() {
    if (saved_ != nullptr) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_->settings);
    }
}

const char* null_device() {
    return "/dev/null";
}

const char* example_port() {
    return "/dev/ttyUSB0";
}

}  // namespace k40::cli
