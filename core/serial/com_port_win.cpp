// The port module on Windows: a COM device opened for overlapped I/O.
//
// The read timing rules are the driver's own time-outs, set before every read: a read interval of
// 100 ms, no multiplier, and the caller's wait as the total. Those time-outs are exactly the rules
// the callers rely on (the count arrived; more than 100 ms between two bytes; never longer than
// the wait; one read, the rest stays queued), so the driver keeps them byte-exact and nothing is
// timed here. Overlapped I/O is used only so that a read or write can be waited for together with
// the port's close event: com_close sets it, the waiting call cancels its request (CancelIoEx)
// and returns -1 at once.
#include <windows.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "files/file_io.h"
#include "serial/com_port.h"
#include "serial/open_failure.h"
#include "serial/port_table.h"

namespace k40::serial {
namespace {

constexpr DWORD kOpenReadTotalMs = 30000;  // the read total between reads, as at open
// How long a read may outlast its wait before it is cancelled here: a guard for drivers that do
// not keep their time-outs; a driver that does has ended the read long before.
constexpr DWORD kReadGuardMs = 1000;

// One open device. Its handles are closed only when no read or write uses it any more.
struct Port : detail::PortState {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE wake = nullptr;   // manual-reset event, set when the port is being closed
    HANDLE claim = nullptr;  // named mutex: one of our programs has this port open
    std::string device;      // the name it was opened by

    ~Port() override { release(); }

    void release();
};

using PortUse = detail::PortUse<Port>;

// "COM5", "com5" and "\\.\COM5" name one port: the name without the device namespace prefix, in
// capitals, with no backslash (a kernel object name may not hold one).
std::string claim_name(const std::string& device) {
    std::string name = device;
    if (name.rfind("\\\\.\\", 0) == 0) {
        name.erase(0, 4);
    }
    for (char& c : name) {
        c = c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return "Local\\K40DeviceManager.port." + name;
}

// The claims this process holds, so that a refused open can tell "this program has it open".
std::mutex claimsLock;
std::set<std::string> claimsHere;

// Claims the port for this process: the driver's exclusive open already keeps other programs out,
// but some drivers (virtual COM ports, Wine) let a second open through; two of our programs must
// never talk on one line. @return the claim, or null when the port is claimed already
// (@p error then tells ERROR_ALREADY_EXISTS from a failure of the system).
HANDLE claim_port(const std::string& device, DWORD& error) {
    const std::string name = claim_name(device);
    HANDLE claim = CreateMutexA(nullptr, FALSE, name.c_str());
    error = claim == nullptr ? GetLastError() : ERROR_SUCCESS;
    if (claim != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(claim);
        error = ERROR_ALREADY_EXISTS;
        return nullptr;
    }
    if (claim != nullptr) {
        const std::lock_guard<std::mutex> guard(claimsLock);
        claimsHere.insert(name);
    }
    return claim;
}

void give_back_claim(const std::string& device) {
    const std::lock_guard<std::mutex> guard(claimsLock);
    claimsHere.erase(claim_name(device));
}

bool claimed_here(const std::string& device) {
    const std::lock_guard<std::mutex> guard(claimsLock);
    return claimsHere.count(claim_name(device)) != 0;
}

void Port::release() {
    if (claim != nullptr) {
        give_back_claim(device);
    }
    for (HANDLE* handle : {&file, &wake, &claim}) {
        if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) {
            CloseHandle(*handle);
        }
        *handle = nullptr;
    }
}

// Records why @p name did not open (com_last_open_error). @return INVALID_PORT.
PortHandle refuse(const char* name, OpenProblem problem, DWORD error, int32_t baud) {
    OpenFailureFacts facts = gather_open_failure(name, problem, static_cast<int>(error), baud);
    facts.heldHere = problem == OpenProblem::Busy && claimed_here(name);
    set_last_open_error(open_failure_text(facts));
    return INVALID_PORT;
}

OpenProblem problem_of_open(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_UNIT:
            return OpenProblem::NoDevice;
        case ERROR_ACCESS_DENIED:  // the driver's answer for a port in use
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return OpenProblem::Busy;
        default:
            return OpenProblem::Other;
    }
}

COMMTIMEOUTS port_timeouts(DWORD read_total_ms) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = kInterByteGapMs;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = read_total_ms;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (read_total_ms == 0) {
        // A total of 0 would mean "no total" to the driver; a wait of 0 returns what is queued.
        timeouts.ReadIntervalTimeout = MAXDWORD;
    }
    return timeouts;
}

// The template: 9600 baud, 8N1 without parity checking, binary, DTR on, RTS raised while
// sending, no flow control of any kind, and the XON/XOFF fields (without effect, XON/XOFF off).
DCB line_template() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = CBR_9600;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fRtsControl = RTS_CONTROL_TOGGLE;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    return dcb;
}

bool apply_line(HANDLE file, int32_t baud) {
    DCB dcb = line_template();
    if (!SetCommState(file, &dcb)) {
        // Drivers without RTS toggle (many USB adapters) get RTS held on: the printer link needs
        // only 8N1 without flow control.
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        if (!SetCommState(file, &dcb)) {
            return false;
        }
    }
    if (!GetCommState(file, &dcb) || !is_standard_baud(baud)) {
        return false;
    }
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fParity = FALSE;
    if (!SetCommState(file, &dcb)) {
        return false;
    }
    PurgeComm(file, PURGE_TXCLEAR);
    PurgeComm(file, PURGE_RXCLEAR);
    return true;
}

// The reason of a lost line for a failed request, or nullptr when @p error is no such loss: the
// errors a USB or Bluetooth serial device gives once it is unplugged or its link dropped.
const char* lost_reason(DWORD error) {
    switch (error) {
        case ERROR_DEVICE_NOT_CONNECTED:
            return "the device is not connected (ERROR_DEVICE_NOT_CONNECTED)";
        case ERROR_DEVICE_REMOVED:
            return "the device was removed (ERROR_DEVICE_REMOVED)";
        case ERROR_DEV_NOT_EXIST:
            return "the device does not exist any more (ERROR_DEV_NOT_EXIST)";
        case ERROR_BAD_COMMAND:
            return "the device does not answer (ERROR_BAD_COMMAND)";
        case ERROR_GEN_FAILURE:
            return "the device failed (ERROR_GEN_FAILURE)";
        case ERROR_ACCESS_DENIED:
            return "the device was taken away (ERROR_ACCESS_DENIED)";
        case ERROR_FILE_NOT_FOUND:
            return "the device is gone (ERROR_FILE_NOT_FOUND)";
        case ERROR_BROKEN_PIPE:
            return "the line hung up (ERROR_BROKEN_PIPE)";
        case ERROR_HANDLE_EOF:
            return "end of file (ERROR_HANDLE_EOF)";
        default:
            return nullptr;
    }
}

// A request that ended by a time-out moved what it moved. Windows completes it with success;
// Wine reports the time-out as an error.
bool ended_by_timeout(DWORD error) {
    return error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT || error == WAIT_TIMEOUT;
}

// One overlapped read or write of @p count bytes, ended by the driver's time-outs, after
// @p limit_ms, or by the port's closing.
// @return the bytes moved; kLineLost when the device has gone (bytes moved before are kept for
//         the next call to see the loss); -1 when the port was closed meanwhile or the device
//         failed otherwise.
int32_t transfer(Port& port, bool reading, void* data, uint32_t count, DWORD limit_ms) {
    OVERLAPPED request{};
    request.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (request.hEvent == nullptr) {
        return -1;
    }
    const BOOL started = reading ? ReadFile(port.file, data, count, nullptr, &request)
                                 : WriteFile(port.file, data, count, nullptr, &request);
    DWORD error = started ? ERROR_SUCCESS : GetLastError();
    DWORD moved = 0;
    bool closed = false;
    if (started || error == ERROR_IO_PENDING) {
        if (!started) {
            const HANDLE events[2] = {request.hEvent, port.wake};
            const DWORD woke = WaitForMultipleObjects(2, events, FALSE, limit_ms);
            closed = woke == WAIT_OBJECT_0 + 1;
            if (woke != WAIT_OBJECT_0) {
                CancelIoEx(port.file, &request);
            }
        }
        // Waits for the request to be over, so that neither buffer nor record is still in use.
        const BOOL ok = GetOverlappedResult(port.file, &request, &moved, TRUE);
        error = ok ? ERROR_SUCCESS : GetLastError();
        if (error == ERROR_OPERATION_ABORTED && !closed) {
            error = ERROR_SUCCESS;  // our own limit ended it: the bytes moved so far count
        }
    } else {
        moved = static_cast<DWORD>(request.InternalHigh);
    }
    CloseHandle(request.hEvent);
    if (closed) {
        return -1;
    }
    if (error != ERROR_SUCCESS && !ended_by_timeout(error)) {
        const char* reason = lost_reason(error);
        if (reason == nullptr) {
            return -1;
        }
        port.markLost(reason);
        return moved > 0 ? static_cast<int32_t>(moved) : kLineLost;
    }
    return static_cast<int32_t>(moved);
}

bool set_read_total(HANDLE file, DWORD total_ms) {
    COMMTIMEOUTS timeouts = port_timeouts(total_ms);
    return SetCommTimeouts(file, &timeouts) != 0;
}

// Opens @p name for exclusive overlapped use; "COM12" by its device path, which the short name
// does not reach above COM9. @return the handle, or INVALID_HANDLE_VALUE with @p problem and
// @p error set.
HANDLE open_device(const char* name, OpenProblem& problem, DWORD& error) {
    const uint32_t number = com_port_number(name);
    const std::string path = number != 0 ? com_port_name(number) : name;
    HANDLE file = CreateFileW(files::utf16_text(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        problem = problem_of_open(error);
        return file;
    }
    DCB probe{};
    probe.DCBlength = sizeof probe;
    if (GetFileType(file) != FILE_TYPE_CHAR || !GetCommState(file, &probe)) {
        CloseHandle(file);
        problem = OpenProblem::NotSerial;
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

}  // namespace

std::string com_port_name(uint32_t n) {
    const std::string name = "COM" + std::to_string(n);
    return n <= 9 ? name : "\\\\.\\" + name;
}

PortHandle com_open_name(const char* name, int32_t baud) {
    if (name == nullptr) {
        return refuse("", OpenProblem::NoDevice, ERROR_FILE_NOT_FOUND, baud);
    }
    // On refusal the destructor gives back what was taken.
    auto port = std::make_shared<Port>();
    port->device = name;
    DWORD error = ERROR_SUCCESS;
    port->claim = claim_port(name, error);
    if (port->claim == nullptr) {
        return refuse(name, error == ERROR_ALREADY_EXISTS ? OpenProblem::Busy : OpenProblem::Other,
                      error, baud);
    }
    OpenProblem problem = OpenProblem::Other;
    port->file = open_device(name, problem, error);
    if (port->file == INVALID_HANDLE_VALUE) {
        return refuse(name, problem, error, baud);
    }
    port->wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (port->wake == nullptr || !set_read_total(port->file, kOpenReadTotalMs)) {
        return refuse(name, OpenProblem::Other, GetLastError(), baud);
    }
    if (!apply_line(port->file, baud)) {
        return refuse(name, OpenProblem::LineRefused, ERROR_SUCCESS, baud);
    }
    set_last_open_error("");
    return detail::port_table().add(std::move(port));
}

int com_set_line(PortHandle port, int32_t baud) {
    const PortUse use(port);
    if (!use) {
        return 0;
    }
    return apply_line(use->file, baud) ? 1 : 0;
}

int32_t com_read(PortHandle port, uint8_t* buffer, uint32_t size, uint32_t wait_ms) {
    const PortUse use(port);
    if (!use || buffer == nullptr) {
        return -1;
    }
    if (!use->lost().empty()) {
        return kLineLost;
    }
    if (!set_read_total(use->file, wait_ms)) {
        const char* reason = lost_reason(GetLastError());
        return reason == nullptr ? -1 : use->markLost(reason);
    }
    const DWORD limit = wait_ms < INFINITE - kReadGuardMs ? wait_ms + kReadGuardMs : INFINITE;
    const int32_t got = transfer(*use, true, buffer, size, limit);
    set_read_total(use->file, kOpenReadTotalMs);
    return got;
}

int32_t com_write(PortHandle port, const uint8_t* bytes, uint32_t count) {
    const PortUse use(port);
    if (!use || (bytes == nullptr && count > 0)) {
        return -1;
    }
    if (!use->lost().empty()) {
        return kLineLost;
    }
    // The driver's write time-out bounds the write; the same bound here also holds for a driver
    // that ignores it.
    return transfer(*use, false, const_cast<uint8_t*>(bytes), count, kWriteTimeoutMs);
}

int com_purge(PortHandle port) {
    const PortUse use(port);
    if (!use) {
        return 0;
    }
    PurgeComm(use->file, PURGE_TXCLEAR);
    PurgeComm(use->file, PURGE_RXCLEAR);
    return 1;
}

// A device that has gone refuses its error state: a loss seen without a read or write.
std::string com_line_lost(PortHandle port) {
    const PortUse use(port);
    if (!use) {
        return {};
    }
    DWORD errors = 0;
    if (!ClearCommError(use->file, &errors, nullptr)) {
        const char* reason = lost_reason(GetLastError());
        if (reason != nullptr) {
            use->markLost(reason);
        }
    }
    return use->lost();
}

int com_close(PortHandle port) {
    const std::shared_ptr<Port> closing =
        detail::retire_port<Port>(port, [](Port& p) { SetEvent(p.wake); });
    if (closing == nullptr) {
        return 0;
    }
    closing->release();
    return 1;
}

}  // namespace k40::serial
