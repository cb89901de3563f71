// The console and terminal outputs on POSIX: the process's terminal, reset with termios.
#include <termios.h>
#include <unistd.h>

#include "console_sink.h"

namespace k40::app::detail {
namespace {

// Cursor home, clear the screen and its scroll-back: what `clear` writes.
constexpr const char* kClearScreen = "\033[H\033[2J\033[3J";

// The settings `stty sane` gives a terminal.
void make_sane(termios& tio) {
    tio.c_iflag |= BRKINT | ICRNL | IMAXBEL;
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | INLCR | IGNCR | IXOFF | IXANY | ISTRIP);
    tio.c_oflag |= OPOST | ONLCR;
    tio.c_oflag &= ~static_cast<tcflag_t>(OCRNL | ONOCR | ONLRET);
    tio.c_cflag |= CREAD;
    tio.c_lflag |= ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHONL | NOFLSH | TOSTOP | ECHOPRT);
    tio.c_cc[VINTR] = 0x03;
    tio.c_cc[VQUIT] = 0x1C;
    tio.c_cc[VERASE] = 0x7F;
    tio.c_cc[VKILL] = 0x15;
    tio.c_cc[VEOF] = 0x04;
    tio.c_cc[VSTART] = 0x11;
    tio.c_cc[VSTOP] = 0x13;
    tio.c_cc[VSUSP] = 0x1A;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
}

}  // namespace

void reset_terminal(std::FILE* stream) {
    const int fd = fileno(stream);
    termios tio{};
    if (!isatty(fd) || tcgetattr(fd, &tio) != 0) {
        return;
    }
    make_sane(tio);
    tcsetattr(fd, TCSANOW, &tio);
    std::fputs(kClearScreen, stream);
    std::fflush(stream);
}

std::FILE* open_console() {
    std::FILE* tty = std::fopen("/dev/tty", "w");
    return tty != nullptr ? tty : stderr;
}

}  // namespace k40::app::detail
