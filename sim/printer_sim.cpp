#include "printer_sim.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "handlers.h"
#include "protocol/frame_codec.h"
#include "replies.h"

namespace k40::sim {

namespace proto = k40::protocol;
using Clock = std::chrono::steady_clock;

bool PrinterState::takeFault(Fault fault) {
    const auto it = faults.find(fault);
    if (it == faults.end() || it->second <= 0) {
        return false;
    }
    if (--it->second == 0) {
        faults.erase(it);
    }
    return true;
}

PrinterSim::PrinterSim(SimOptions options) : options_(std::move(options)) {
    state_.textReply = options_.textReply;
    register_handlers(*this);
}

PrinterSim::~PrinterSim() {
    stop();
}

bool PrinterSim::start(std::string& error) {
    if (thread_.joinable()) {
        return true;
    }
    if (!line_.open(error)) {
        return false;
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        error = "cannot create an event descriptor";
        line_.close();
        return false;
    }
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void PrinterSim::stop() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    wake();
    thread_.join();
    ::close(wakeFd_);
    wakeFd_ = -1;
    line_.close();
}

void PrinterSim::hangUp() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        hungUp_ = true;
    }
    stop();
    line_.close();
}

void PrinterSim::hangUpAt(int request) {
    std::lock_guard<std::mutex> guard(lock_);
    hangUpAt_ = request > 0 ? request : 0;
}

bool PrinterSim::hungUp() const {
    std::lock_guard<std::mutex> guard(lock_);
    return hungUp_;
}

void PrinterSim::setShortHandler(uint8_t code, RequestHandler handler) {
    std::lock_guard<std::mutex> guard(lock_);
    shortHandlers_[code] = std::move(handler);
}

void PrinterSim::setFrameHandler(uint8_t command, RequestHandler handler) {
    std::lock_guard<std::mutex> guard(lock_);
    frameHandlers_[command] = std::move(handler);
}

void PrinterSim::queueSwipe(const Swipe& swipe) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        state_.swipes.push_back(swipe);
    }
    wake();
}

int PrinterSim::loadSwipeFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return -1;
    }
    int count = 0;
    std::string line;
    Swipe swipe;
    while (std::getline(in, line)) {
        if (parse_swipe_line(line, swipe)) {
            queueSwipe(swipe);
            ++count;
        }
    }
    return count;
}

void PrinterSim::injectFault(Fault fault, int times) {
    std::lock_guard<std::mutex> guard(lock_);
    state_.faults[fault] += times;
}

void PrinterSim::setTextReply(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    state_.textReply = text;
}

void PrinterSim::withState(const std::function<void(PrinterState&)>& action) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        action(state_);
    }
    wake();
}

std::vector<uint8_t> PrinterSim::paper() const {
    std::lock_guard<std::mutex> guard(lock_);
    return state_.paper;
}

std::vector<uint8_t> PrinterSim::received() const {
    std::lock_guard<std::mutex> guard(lock_);
    return state_.received;
}

std::vector<uint8_t> PrinterSim::sent() const {
    std::lock_guard<std::mutex> guard(lock_);
    return state_.sent;
}

std::vector<Request> PrinterSim::requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return state_.requests;
}

void PrinterSim::clearLogs() {
    std::lock_guard<std::mutex> guard(lock_);
    state_.received.clear();
    state_.sent.clear();
    state_.requests.clear();
    state_.transcript.clear();
}

std::vector<LineEvent> PrinterSim::transcript() const {
    std::lock_guard<std::mutex> guard(lock_);
    return state_.transcript;
}

void PrinterSim::printOnPaper(PrinterState& state, const std::vector<uint8_t>& bytes) {
    state.paper.insert(state.paper.end(), bytes.begin(), bytes.end());
    if (!options_.paperPath.empty()) {
        std::ofstream out(options_.paperPath, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }
}

void PrinterSim::wake() {
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

void PrinterSim::run() {
    uint8_t chunk[4096];
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) {
                return;
            }
        }
        pollfd fds[2] = {{line_.fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, 200) < 0) {
            continue;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        const int32_t n =
            (fds[0].revents & POLLIN) != 0 ? line_.readAvailable(chunk, sizeof chunk) : 0;
        if (n > 0) {
            onBytes(chunk, static_cast<uint32_t>(n));
        }
        serveSwipe();
    }
}

// Collects bytes into messages: each runs from a start byte to the next end byte (stuffing keeps
// both out of a frame's inside). Bytes outside a message are line noise and dropped.
void PrinterSim::onBytes(const uint8_t* bytes, uint32_t count) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        state_.received.insert(state_.received.end(), bytes, bytes + count);
        state_.transcript.push_back({true, std::vector<uint8_t>(bytes, bytes + count)});
    }
    paceIncoming(count);
    pending_.insert(pending_.end(), bytes, bytes + count);
    for (;;) {
        const auto start = std::find(pending_.begin(), pending_.end(), proto::kFrameStart);
        if (start == pending_.end()) {
            pending_.clear();
            return;
        }
        const auto end = std::find(start + 1, pending_.end(), proto::kFrameEnd);
        if (end == pending_.end()) {
            pending_.erase(pending_.begin(), start);
            return;
        }
        Request request;
        request.wire.assign(start, end + 1);
        pending_.erase(pending_.begin(), end + 1);
        if (request.wire.size() == 3) {
            request.code = request.wire[1];
        } else if (!decode_long_block(request)) {
            request.isFrame = true;
            std::vector<uint8_t> copy = request.wire;
            proto::CmdFrame frame;
            request.decodeResult = proto::corvane_cmd_decode_and_check(
                static_cast<uint32_t>(copy.size()), copy.data(), frame);
            request.command = frame.command;
            request.sequence = frame.sequence;
            if (request.decodeResult == 0) {
                request.payload.assign(frame.data, frame.data + frame.length);
            }
        }
        dispatch(request);
        if (line_.fd() < 0) {
            return;  // hung up
        }
    }
}

void PrinterSim::dispatch(const Request& request) {
    Reply reply;
    {
        std::lock_guard<std::mutex> guard(lock_);
        state_.requests.push_back(request);
        state_.pendingCard = nullptr;  // a new request abandons a card read still waiting
        if (hangUpAt_ > 0 && --hangUpAt_ == 0) {
            // The thread itself closes the line and ends; stop() joins it later.
            hungUp_ = true;
            stopping_ = true;
            line_.close();
            return;
        }
        if (state_.takeFault(Fault::NoReply)) {
            return;
        }
        auto& table = request.isFrame ? frameHandlers_ : shortHandlers_;
        const auto it = table.find(request.isFrame ? request.command : request.code);
        if (it == table.end() || (request.isFrame && request.decodeResult != 0)) {
            return;  // a damaged frame or an unknown request gets no answer
        }
        reply = it->second(*this, state_, request);
        applyReplyFaults(state_, reply);
    }
    sendReply(reply);
}

void PrinterSim::serveSwipe() {
    Reply reply;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!state_.pendingCard || state_.swipes.empty()) {
            return;
        }
        const Swipe swipe = state_.swipes.front();
        state_.swipes.pop_front();
        reply = state_.pendingCard(state_, swipe);
        state_.pendingCard = nullptr;
        // A swipe takes a person longer than this; the card data must not join the receipt.
        if (!reply.empty()) {
            reply.front().pauseBeforeMs =
                std::max(reply.front().pauseBeforeMs, options_.swipePauseMs);
        }
        applyReplyFaults(state_, reply);
    }
    sendReply(reply);
}

void PrinterSim::applyReplyFaults(PrinterState& state, Reply& reply) {
    for (ReplyPart& part : reply) {
        if (part.isFrame && state.takeFault(Fault::CorruptFrame)) {
            corrupt_frame(part.bytes);
        }
    }
    const auto framed = std::find_if(reply.begin(), reply.end(),
                                     [](const ReplyPart& part) { return part.isFrame; });
    if (framed != reply.end() && framed->bytes.size() >= 2 && state.takeFault(Fault::SplitReply)) {
        const size_t half = framed->bytes.size() / 2;
        ReplyPart tail;
        tail.bytes.assign(framed->bytes.begin() + static_cast<long>(half), framed->bytes.end());
        tail.pauseBeforeMs = options_.splitPauseMs;
        framed->bytes.resize(half);
        reply.insert(framed + 1, std::move(tail));
    }
}

// A burst that must arrive on its own (after a pause) is sent only once the tool has read the
// burst before it, and then after the pause: however late the tool's thread gets to its read,
// two bursts never run together in its input, and the pause is a pause on the tool's side too.
void PrinterSim::sendReply(const Reply& reply) {
    for (const ReplyPart& part : reply) {
        if (part.pauseBeforeMs > 0 && !waitUntilToolRead()) {
            return;
        }
        if (!pause(part.pauseBeforeMs)) {
            return;
        }
        sendPaced(part.bytes.data(), static_cast<uint32_t>(part.bytes.size()));
        std::lock_guard<std::mutex> guard(lock_);
        state_.sent.insert(state_.sent.end(), part.bytes.begin(), part.bytes.end());
        state_.transcript.push_back({false, part.bytes});
    }
}

// Without pacing a burst goes out in one write. With pacing it goes out in pieces of about
// 10 ms of line time each, so that the tool sees the bytes arrive at the rate's speed.
void PrinterSim::sendPaced(const uint8_t* bytes, uint32_t count) {
    if (options_.paceBaud <= 0) {
        line_.writeAll(bytes, count);
        return;
    }
    const uint32_t bytes_per_second = static_cast<uint32_t>(options_.paceBaud) / 10;
    const uint32_t piece = std::max<uint32_t>(1, bytes_per_second / 100);
    Clock::time_point due = Clock::now();
    for (uint32_t done = 0; done < count; done += piece) {
        const uint32_t n = std::min(piece, count - done);
        std::this_thread::sleep_until(due);
        line_.writeAll(bytes + done, n);
        due += std::chrono::microseconds(1000000ULL * n / bytes_per_second);
    }
    std::this_thread::sleep_until(due);
}

// The tool's bytes take line time to arrive: a request is acted on only when its last byte
// would have come in at the paced rate.
void PrinterSim::paceIncoming(uint32_t count) {
    if (options_.paceBaud <= 0) {
        return;
    }
    const Clock::time_point now = Clock::now();
    lineFreeAt_ =
        std::max(lineFreeAt_, now) +
        std::chrono::microseconds(10000000ULL * count / static_cast<uint32_t>(options_.paceBaud));
    std::this_thread::sleep_until(lineFreeAt_);
}

// Waits until the tool's input queue is empty: the tool has read what was sent, or purged it.
// A tool that never reads does not hold the simulator for more than a few seconds.
bool PrinterSim::waitUntilToolRead() {
    constexpr auto kLongest = std::chrono::seconds(5);
    const Clock::time_point start = Clock::now();
    while (line_.unreadByTool() > 0) {
        if (Clock::now() - start >= kLongest || !pause(1)) {
            break;
        }
    }
    return pause(0);
}

bool PrinterSim::pause(uint32_t ms) {
    std::unique_lock<std::mutex> guard(lock_);
    if (ms > 0) {
        stopSignal_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stopping_; });
    }
    return !stopping_;
}

}  // namespace k40::sim
