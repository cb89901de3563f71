#include "pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace k40::sim {

PtyLine::~PtyLine() {
    close();
}

bool PtyLine::open(std::string& error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        close();
        return false;
    }
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave_ < 0 || tcgetattr(slave_, &tio) != 0) {
        error = "cannot open " + path_ + ": " + std::strerror(errno);
        close();
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &tio);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
}

void PtyLine::close() {
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

// The simulator's own descriptor of the slave side sees the same input queue as the tool's.
// Bytes written to the master reach that queue through a kernel work item, which can lag far
// behind under load; polling the slave first makes the kernel deliver them, so the count is exact.
int32_t PtyLine::unreadByTool() const {
    int count = 0;
    pollfd settle{slave_, POLLIN, 0};
    if (slave_ < 0 || poll(&settle, 1, 0) < 0 || ioctl(slave_, FIONREAD, &count) != 0) {
        return 0;
    }
    return count;
}

int32_t PtyLine::readAvailable(uint8_t* buffer, uint32_t size) {
    for (;;) {
        const ssize_t n = ::read(master_, buffer, size);
        if (n >= 0) {
            return static_cast<int32_t>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        // EIO: no slave descriptor open at this moment; EAGAIN: nothing there.
        return errno == EAGAIN || errno == EIO ? 0 : -1;
    }
}

bool PtyLine::writeAll(const uint8_t* bytes, uint32_t count) {
    // A tool that stops reading must not hang the simulator: give up after 5 s without room.
    int idle_polls = 0;
    uint32_t sent = 0;
    while (sent < count && idle_polls < 50) {
        const ssize_t n = ::write(master_, bytes + sent, count - sent);
        if (n > 0) {
            sent += static_cast<uint32_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd pfd{master_, POLLOUT, 0};
            idle_polls += poll(&pfd, 1, 100) == 0 ? 1 : 0;
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return sent == count;
}

void PtyLine::discardInput() {
    tcflush(master_, TCIFLUSH);
}

}  // namespace k40::sim
