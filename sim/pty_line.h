// The simulator's end of the serial line: the master side of a pseudo-terminal whose slave
// device path the tool opens like any serial port.
#pragma once

#include <cstdint>
#include <string>

namespace k40::sim {

class PtyLine {
  public:
    PtyLine() = default;
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    /// Creates the pseudo-terminal in raw mode. The simulator keeps a descriptor of the slave
    /// side itself, so the line stays up while the tool opens and closes its end.
    /// @return true, or false with a reason in @p error.
    bool open(std::string& error);
    void close();

    const std::string& devicePath() const { return path_; }
    int fd() const { return master_; }

    /// Reads what has arrived, without waiting. @return bytes read, 0 when none, -1 on failure.
    int32_t readAvailable(uint8_t* buffer, uint32_t size);

    /// Writes all @p count bytes (waiting while the line is full). @return false on failure.
    bool writeAll(const uint8_t* bytes, uint32_t count);

    /// @return the bytes sent to the tool that it has not read yet (0 when unknown); bytes still
    ///         on their way through the kernel are counted.
    int32_t unreadByTool() const;

    /// Drops whatever the tool has sent and the simulator has not read yet.
    void discardInput();

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

}  // namespace k40::sim
