// The port module on POSIX: termios for the line, poll with monotonic deadlines for the read
// timing, flock and TIOCEXCL for exclusive use, an eventfd per port to end a blocked read when
// the port is closed.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "serial/com_port.h"
#include "serial/deadline.h"
#include "serial/line_speed_linux.h"
#include "serial/open_failure.h"
#include "serial/port_table.h"

namespace k40::serial {
namespace {

using detail::after_ms;
using detail::Clock;
using detail::time_left;

// One open device. The descriptor is closed only when no read or write uses it any more.
struct Port : detail::PortState {
    int fd = -1;
    int wake = -1;  // eventfd, signalled when the port is being closed

    ~Port() override { release(); }

    // Gives the device back: the exclusive flag is cleared so that the next open, also by a
    // user without special rights, succeeds.
    void release() {
        if (fd >= 0) {
            ioctl(fd, TIOCNXCL);
            ::close(fd);
            fd = -1;
        }
        if (wake >= 0) {
            ::close(wake);
            wake = -1;
        }
    }
};

using PortUse = detail::PortUse<Port>;

// The reason of a lost line for a failed read or write, or "" when @p error is no such loss.
std::string lost_reason(int error) {
    const char* name = error == EIO      ? "EIO"
                       : error == ENXIO  ? "ENXIO"
                       : error == ENODEV ? "ENODEV"
                                         : nullptr;
    if (name == nullptr) {
        return {};
    }
    return std::string(std::strerror(error)) + " (" + name + ")";
}

// The reason of a lost line shown by poll's @p revents, or "" when they show none.
const char* hangup_reason(short revents) {
    if ((revents & POLLHUP) != 0) {
        return "the line hung up";
    }
    if ((revents & (POLLERR | POLLNVAL)) != 0) {
        return "the device reported an error";
    }
    return "";
}

// Waits until @p fd is ready for @p events, the port is being closed, or @p deadline. Bytes
// still queued before a hang-up count as ready.
// @return 1 ready, 0 deadline passed, -1 closed or failed, kLineLost the line is lost.
int wait_ready(const PortUse& use, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd fds[2] = {{use->fd, events, 0}, {use->wake, POLLIN, 0}};
        const timespec left = time_left(deadline);
        const int r = ppoll(fds, 2, &left, nullptr);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0 || fds[1].revents != 0) {
            return -1;
        }
        if (r == 0) {
            if (Clock::now() >= deadline) {
                return 0;
            }
            continue;
        }
        if ((fds[0].revents & events) != 0) {
            return 1;
        }
        return use->markLost(hangup_reason(fds[0].revents));
    }
}

// Looks at the device without waiting: a hang-up seen now marks the line lost.
void probe_line(const PortUse& use) {
    pollfd fd = {use->fd, 0, 0};
    if (poll(&fd, 1, 0) == 1 && *hangup_reason(fd.revents) != '\0') {
        use->markLost(hangup_reason(fd.revents));
    }
}

bool apply_line(int fd, int32_t baud) {
    // The template: 9600 baud, 8 data bits, no parity, one stop bit, receiver on, modem lines
    // ignored, no flow control, no processing of any byte.
    termios tio{};
    tio.c_cflag = CS8 | CREAD | CLOCAL;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(fd, TCSANOW, &tio) != 0 || tcgetattr(fd, &tio) != 0) {
        return false;
    }
    if (!is_standard_baud(baud)) {
        return false;
    }
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8;
    tio.c_iflag &= ~static_cast<tcflag_t>(INPCK | IXON | IXOFF | IXANY);
    if (tcsetattr(fd, TCSANOW, &tio) != 0 || !detail::set_line_speed(fd, baud)) {
        return false;
    }
    int dtr = TIOCM_DTR;
    ioctl(fd, TIOCMBIS, &dtr);  // pseudo-terminals have no modem lines; nothing to do there
    tcflush(fd, TCOFLUSH);
    tcflush(fd, TCIFLUSH);
    return true;
}

OpenProblem problem_of_open(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return OpenProblem::NoDevice;
        case EACCES:
        case EPERM:
            return OpenProblem::PermissionDenied;
        case EBUSY:
            return OpenProblem::Busy;
        case EISDIR:
            return OpenProblem::NotSerial;
        default:
            return OpenProblem::Other;
    }
}

// Opens @p name for exclusive use. @return the descriptor, or -1 with @p problem and @p error
// set.
int open_exclusive(const char* name, OpenProblem& problem, int& error) {
    const int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        problem = problem_of_open(error);
        return -1;
    }
    if (isatty(fd) == 0) {
        problem = OpenProblem::NotSerial;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        error = errno;
        problem = error == EWOULDBLOCK || error == EBUSY ? OpenProblem::Busy : OpenProblem::Other;
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

PortHandle refuse(const char* name, OpenProblem problem, int error, int32_t baud) {
    set_last_open_error(open_failure_text(gather_open_failure(name, problem, error, baud)));
    return INVALID_PORT;
}

}  // namespace

std::string com_port_name(uint32_t n) {
    return "/dev/ttyS" + std::to_string(n - 1);
}

PortHandle com_open_name(const char* name, int32_t baud) {
    if (name == nullptr) {
        return refuse("", OpenProblem::NoDevice, ENOENT, baud);
    }
    auto port = std::make_shared<Port>();
    OpenProblem problem = OpenProblem::Other;
    int error = 0;
    port->fd = open_exclusive(name, problem, error);
    if (port->fd < 0) {
        return refuse(name, problem, error, baud);
    }
    // On refusal the destructor releases the device.
    port->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (port->wake < 0) {
        return refuse(name, OpenProblem::Other, errno, baud);
    }
    if (!apply_line(port->fd, baud)) {
        return refuse(name, OpenProblem::LineRefused, 0, baud);
    }
    set_last_open_error("");
    return detail::port_table().add(std::move(port));
}

int com_set_line(PortHandle port, int32_t baud) {
    const PortUse use(port);
    if (!use) {
        return 0;
    }
    return apply_line(use->fd, baud) ? 1 : 0;
}

int32_t com_read(PortHandle port, uint8_t* buffer, uint32_t size, uint32_t wait_ms) {
    const PortUse use(port);
    if (!use || buffer == nullptr) {
        return -1;
    }
    if (!use->lost().empty()) {
        return kLineLost;
    }
    const Clock::time_point total_end = after_ms(Clock::now(), wait_ms);
    Clock::time_point last_byte{};
    uint32_t got = 0;
    while (got < size) {
        Clock::time_point deadline = total_end;
        const bool gap_ends = got > 0 && after_ms(last_byte, kInterByteGapMs) < deadline;
        if (gap_ends) {
            deadline = after_ms(last_byte, kInterByteGapMs);
        }
        const int ready = wait_ready(use, POLLIN, deadline);
        // Bytes first seen after the gap has passed came after it (this thread was only late to
        // look): they start the next read, as with a driver that stamps each byte's arrival.
        if (ready == 0 || (ready > 0 && gap_ends && Clock::now() > deadline)) {
            break;
        }
        if (ready < 0) {
            return got > 0 && ready == kLineLost ? static_cast<int32_t>(got) : ready;
        }
        const ssize_t n = ::read(use->fd, buffer + got, size - got);
        if (n > 0) {
            got += static_cast<uint32_t>(n);
            last_byte = Clock::now();
            continue;
        }
        const int error = errno;
        if (n < 0 && (error == EAGAIN || error == EINTR)) {
            continue;
        }
        const std::string reason = n == 0 ? std::string("end of file") : lost_reason(error);
        if (reason.empty()) {
            return -1;  // the device failed otherwise
        }
        use->markLost(reason);
        return got > 0 ? static_cast<int32_t>(got) : kLineLost;
    }
    return static_cast<int32_t>(got);
}

int32_t com_write(PortHandle port, const uint8_t* bytes, uint32_t count) {
    const PortUse use(port);
    if (!use || (bytes == nullptr && count > 0)) {
        return -1;
    }
    if (!use->lost().empty()) {
        return kLineLost;
    }
    const Clock::time_point deadline = after_ms(Clock::now(), kWriteTimeoutMs);
    uint32_t sent = 0;
    while (sent < count) {
        const ssize_t n = ::write(use->fd, bytes + sent, count - sent);
        if (n > 0) {
            sent += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            const std::string reason = lost_reason(errno);
            return reason.empty() ? -1 : use->markLost(reason);
        }
        const int ready = wait_ready(use, POLLOUT, deadline);
        if (ready == 0) {
            break;
        }
        if (ready < 0) {
            return ready;
        }
    }
    return static_cast<int32_t>(sent);
}

int com_purge(PortHandle port) {
    const PortUse use(port);
    if (!use) {
        return 0;
    }
    tcflush(use->fd, TCOFLUSH);
    tcflush(use->fd, TCIFLUSH);
    return 1;
}

std::string com_line_lost(PortHandle port) {
    const PortUse use(port);
    if (!use) {
        return {};
    }
    probe_line(use);
    return use->lost();
}

int com_close(PortHandle port) {
    const std::shared_ptr<Port> closing = detail::retire_port<Port>(port, [](Port& p) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(p.wake, &one, sizeof one);
    });
    if (closing == nullptr) {
        return 0;
    }
    closing->release();
    return 1;
}

}  // namespace k40::serial
