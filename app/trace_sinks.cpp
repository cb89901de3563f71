#include "app/trace_sinks.h"

#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace k40::app {
namespace {

constexpr const char* kConsoleToken = "CONSOLE";
constexpr const char* kSeparators = " \t,;";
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

// Resets and clears the terminal behind @p stream; a file that is no terminal is left alone.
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

}  // namespace

std::FILE* open_trace_sink(const std::string& token) {
    std::FILE* stream = token == kConsoleToken ? open_console() : std::fopen(token.c_str(), "w");
    if (stream == nullptr) {
        return nullptr;
    }
    if (stream != stderr) {  // already unbuffered; its buffering must not change after use
        std::setvbuf(stream, nullptr, _IONBF, 0);
    }
    if (token.find("dev") != std::string::npos) {
        reset_terminal(stream);
    }
    return stream;
}

std::vector<std::FILE*> open_sink_list(const std::string& value) {
    std::vector<std::FILE*> sinks;
    size_t at = value.find_first_not_of(kSeparators);
    while (at != std::string::npos) {
        const size_t end = value.find_first_of(kSeparators, at);
        std::FILE* sink = open_trace_sink(value.substr(at, end - at));
        if (sink != nullptr) {
            sinks.push_back(sink);
        }
        at = value.find_first_not_of(kSeparators, end);
    }
    return sinks;
}

void close_sink_list(std::vector<std::FILE*>& sinks) {
    for (std::FILE* sink : sinks) {
        if (sink != stderr) {
            std::fclose(sink);
        }
    }
    sinks.clear();
}

}  // namespace k40::app
