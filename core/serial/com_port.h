// The serial port to the printer: open, line settings, one timed read, write, purge, close.
//
// A PortHandle names one open port. Handles are never reused within a process, so a worker
// that still holds the handle of a closed port gets -1 from every call and can never reach a
// device opened later under the same descriptor number.
//
// Thread safety: every function may be called from any thread. At most one exchange should use a
// port at a time (the callers keep exchanges apart); closing a port while another thread reads or
// writes it ends that read or write at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace k40::serial {

using PortHandle = int32_t;
inline constexpr PortHandle INVALID_PORT = -1;

/// The one open port of the process, or INVALID_PORT. Assigned only by start-up and the
/// connection settings; read by every exchange.
extern std::atomic<PortHandle> sharedPort;

/// Process-wide connection values: index of the chosen port (0..49, 255 for none) and the
/// baud rate. Start-up loads them from the settings store.
extern std::atomic<int32_t> portIndex;
extern std::atomic<int32_t> baudRate;

/// Result of com_read and com_write when the line is lost: the device hung up, went away (an
/// unplugged adapter, a dropped link, a printer switched off with its adapter) or reported end
/// of file. Unlike a time-out it does not pass: from then on every read and write of that port
/// returns it at once, until the port is closed. com_line_lost tells why.
inline constexpr int32_t kLineLost = -2;

/// The fixed waits of the port itself.
inline constexpr int kInterByteGapMs = 100;  ///< a pause longer than this ends a read
inline constexpr int kWriteTimeoutMs = 5000;

/// @return true when @p rate is one of the 15 standard rates (110 .. 256000).
bool is_standard_baud(int32_t rate);

/// @return the current baudRate when it is a standard rate, else -1.
int32_t com_valid_baud();

/// @return the device name of port number @p n (1-based): on Windows "COM1" to "COM9" and the
///         device path "\\.\COM10" and above; on Linux "/dev/ttyS<n-1>".
std::string com_port_name(uint32_t n);

/// @return the name a person knows port @p device by: "COM13" for the device path "\\.\COM13"
///         (any case), any other name as it is.
std::string com_display_name(const std::string& device);

/// @return n for a port name "COM<n>" (any case, n from 1 to 256 without leading zeros), else 0.
uint32_t com_port_number(const std::string& name);

/// Opens port number @p n (1-based) by its device path (com_port_name) at @p baud.
/// @return the handle, or INVALID_PORT.
PortHandle com_open_number(uint32_t n, int32_t baud);

/// Opens the device @p name for reading and writing, exclusively (a second open of the same
/// device fails, also for another program that honours the lock), raw 8N1 without flow
/// control, at @p baud.
/// @return the handle, or INVALID_PORT when the device is missing or busy, when it is not a
///         serial device, or when it refuses the line settings (a port with refused settings
///         never counts as open); com_last_open_error then tells why.
PortHandle com_open_name(const char* name, int32_t baud);

/// The reason the last com_open_name or com_open_number of the calling thread failed, in words a
/// technician can act on: one line without a line break, beginning with the device path, for
/// example "/dev/ttyUSB0: busy; process 4711 (minicom) has it open" or "/dev/ttyUSB0: permission
/// denied; join the group 'dialout' that owns it (sudo usermod -aG dialout anna), then log in
/// again". "" after a successful open (and before any open).
std::string com_last_open_error();

/// Applies raw 8N1 at @p baud (first a 9600-baud template, then the rate), then purges.
/// @return 1 when applied; 0 when refused (a non-standard rate among them; the port then keeps
///         the template's 9600 baud) or when @p port is not open.
int com_set_line(PortHandle port, int32_t baud);

/// One timed read of up to @p size bytes into @p buffer. Returns as soon as @p size bytes have
/// arrived; once a byte has arrived, also when more than 100 ms pass without another; never
/// later than @p wait_ms from its start. Bytes that arrive afterwards stay queued.
/// Bytes that arrived before a hang-up are still read; the read after them gets kLineLost.
/// @return the bytes read (0 when nothing came in time); kLineLost when the line is lost; -1 when
///         the port is not open, the buffer is missing, the device failed otherwise or the port
///         was closed during the read.
int32_t com_read(PortHandle port, uint8_t* buffer, uint32_t size, uint32_t wait_ms);

/// Writes @p count bytes, waiting at most 5000 ms for the line to take them.
/// @return the bytes written; kLineLost when the line is lost; -1 when the port is not open or
///         the device failed otherwise.
int32_t com_write(PortHandle port, const uint8_t* bytes, uint32_t count);

/// Discards pending transmit data, then pending receive data.
/// @return 1, or 0 when @p port is not open.
int com_purge(PortHandle port);

/// Why the line of @p port was lost ("the line hung up", "Input/output error (EIO)", ...), or ""
/// while it is not (also for a port that is not open). A call also looks at the device without
/// waiting, so a hang-up is seen even while no read or write runs.
std::string com_line_lost(PortHandle port);

/// "The printer's line was lost: <reason>" for a port whose line is lost, else "". The one text
/// that the window and k40ctl add to an exchange's failure.
std::string line_lost_message(PortHandle port);

/// The text of line_lost_message for @p reason.
std::string line_lost_text(const std::string& reason);

/// Closes the port. A read or write running on another thread ends at once; the device is
/// released when it has. @return 1, or 0 when @p port was not open.
int com_close(PortHandle port);

}  // namespace k40::serial
