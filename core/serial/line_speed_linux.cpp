// The termios2 interface takes any rate (BOTHER); it cannot be mixed with <termios.h> in one
// translation unit, so it lives here alone.
#include "serial/line_speed_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace k40::serial::detail {

bool set_line_speed(int fd, int32_t rate) {
    if (rate <= 0) {
        return false;
    }
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
    tio.c_cflag |= BOTHER;
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD << IBSHIFT);
    tio.c_cflag |= BOTHER << IBSHIFT;
    tio.c_ispeed = static_cast<speed_t>(rate);
    tio.c_ospeed = static_cast<speed_t>(rate);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

}  // namespace k40::serial::detail
