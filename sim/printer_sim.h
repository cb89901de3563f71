// The simulated K40 printer: a faithful peer of every exchange the tool makes, on a
// pseudo-terminal that the tool opens like a serial port.
//
// It runs one thread that reads requests, hands each to the handler for its kind and sends the
// reply with the timing a real printer shows (a pause between receipt and done message, optional
// pacing at the line speed). Each request kind is one small handler; later features register
// their own handlers and state.
//
// Thread safety: every public member may be called from any thread while the simulator runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download_handlers.h"
#include "key_handlers.h"
#include "pty_line.h"
#include "sim_types.h"

namespace k40::sim {

struct SimOptions {
    bool leadingZero = true;       ///< precede ACKs and frame receipts by one 00 byte
    int32_t paceBaud = 0;          ///< model the line speed of this rate (10 bits a byte); 0: off
    uint32_t donePauseMs = 150;    ///< pause between frame receipt and done message (> 100 ms)
    uint32_t splitPauseMs = 300;   ///< pause inside a reply split on request (> 100 ms)
    uint32_t swipePauseMs = 150;   ///< least pause between a card read's receipt and its data
    std::string paperPath;         ///< printed bytes are appended here; empty: kept in memory only
    std::string textReply = "OK";  ///< reply text to a text command without its own handler
};

/// One burst on the line, in the order they happened.
struct LineEvent {
    bool fromTool = false;
    std::vector<uint8_t> bytes;
};

/// What the printer keeps. Handlers change it while the simulator holds its lock.
struct PrinterState {
    std::vector<uint8_t> paper;
    std::deque<Swipe> swipes;
    std::map<Fault, int> faults;
    std::vector<Request> requests;
    std::vector<uint8_t> received;      ///< every byte that came over the line
    std::vector<uint8_t> sent;          ///< every byte the simulator sent
    std::vector<LineEvent> transcript;  ///< both directions in order
    std::string textReply;              ///< reply to a text command without its own handler

    /// A card read waiting for a swipe: called with the next swipe, gives the card data reply.
    std::function<Reply(PrinterState&, const Swipe&)> pendingCard;

    /// The kinds of card read ('H' frames), by their payload ("20" raw): each turns the request
    /// and the next swipe into the card data reply.
    std::map<std::string, std::function<Reply(PrinterState&, const Request&, const Swipe&)>>
        cardReads;

    // The state of each further feature (downloads and flash, keys) is one member added here.
    DownloadState download;  ///< download mode and the simulated flash
    KeyState keys;           ///< the injected key, the encryption switch and the counter

    /// Text commands with replies of their own, by their first word.
    std::map<std::string, std::function<std::string(PrinterState&, const std::string&)>>
        textCommands;

    /// Takes one armed @p fault. @return true when it was armed.
    bool takeFault(Fault fault);
};

class PrinterSim;
using RequestHandler = std::function<Reply(PrinterSim&, PrinterState&, const Request&)>;

class PrinterSim {
  public:
    explicit PrinterSim(SimOptions options = {});
    ~PrinterSim();
    PrinterSim(const PrinterSim&) = delete;
    PrinterSim& operator=(const PrinterSim&) = delete;

    /// Creates the pseudo-terminal and starts answering. @return true, or false with @p error.
    bool start(std::string& error);
    /// Stops answering and removes the pseudo-terminal. Also done by the destructor.
    void stop();

    /// Hangs up the printer's side of the line at once, as an unplugged adapter would: the
    /// pseudo-terminal goes away, so the tool's read or write ends with a lost line. The
    /// simulator answers nothing more (as after stop).
    void hangUp();
    /// Hangs up, as hangUp, when the @p request-th request from now arrives (1: the next),
    /// instead of answering it; 0 disarms.
    void hangUpAt(int request);
    /// @return true once the line was hung up.
    bool hungUp() const;

    /// The device path the tool opens.
    const std::string& devicePath() const { return line_.devicePath(); }
    const SimOptions& options() const { return options_; }

    /// Registers the handler of short message @p code or of frames with @p command.
    void setShortHandler(uint8_t code, RequestHandler handler);
    void setFrameHandler(uint8_t command, RequestHandler handler);

    void queueSwipe(const Swipe& swipe);
    /// Queues every swipe line of @p path. @return the number queued, or -1 when unreadable.
    int loadSwipeFile(const std::string& path);
    /// Arms @p fault for the next @p times requests it applies to.
    void injectFault(Fault fault, int times = 1);
    void setTextReply(const std::string& text);

    /// Runs @p action on the printer's state under the simulator's lock.
    void withState(const std::function<void(PrinterState&)>& action);

    std::vector<uint8_t> paper() const;
    std::vector<uint8_t> received() const;
    std::vector<uint8_t> sent() const;
    std::vector<Request> requests() const;
    std::vector<LineEvent> transcript() const;
    /// Forgets the received and sent bytes, the transcript and the request log (the paper stays).
    void clearLogs();

    /// Appends printed bytes to the paper (and the paper file).
    void printOnPaper(PrinterState& state, const std::vector<uint8_t>& bytes);

  private:
    void run();
    void onBytes(const uint8_t* bytes, uint32_t count);
    void dispatch(const Request& request);
    void serveSwipe();
    void applyReplyFaults(PrinterState& state, Reply& reply);
    void sendReply(const Reply& reply);
    void sendPaced(const uint8_t* bytes, uint32_t count);
    bool pause(uint32_t ms);   // false when stopping
    bool waitUntilToolRead();  // false when stopping
    void paceIncoming(uint32_t count);
    void wake();

    SimOptions options_;
    PtyLine line_;
    std::thread thread_;
    int wakeFd_ = -1;
    bool stopping_ = false;
    bool hungUp_ = false;
    int hangUpAt_ = 0;  // hang up at this request from the arming on; 0: not armed

    mutable std::mutex lock_;
    std::condition_variable stopSignal_;
    PrinterState state_;
    std::map<uint8_t, RequestHandler> shortHandlers_;
    std::map<uint8_t, RequestHandler> frameHandlers_;

    std::vector<uint8_t> pending_;  // bytes of a request still arriving
    std::chrono::steady_clock::time_point lineFreeAt_{};
};

}  // namespace k40::sim
