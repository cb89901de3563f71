// k40-printer-sim: the simulated K40 printer on a pseudo-terminal. The first line it prints is
// the device path to open; it answers until stopped (Ctrl-C, SIGTERM or the command "quit").
#include <getopt.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "printer_sim.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void on_signal(int) {
    stop_requested = 1;
}

void usage(std::FILE* out) {
    std::fputs(
        "Usage: k40-printer-sim [options]\n"
        "Simulated K40 printer on a pseudo-terminal. Prints the device path to open, then\n"
        "answers the tool until Ctrl-C.\n\n"
        "Options:\n"
        "  --paper FILE        append every printed byte to FILE\n"
        "  --swipes FILE       queue the card swipes of FILE: one swipe a line, tracks 1, 2\n"
        "                      and 3 separated by '|', an empty field for an absent track,\n"
        "                      FAIL for a card the printer cannot read, '#' for comments\n"
        "  --baud RATE         pace both directions at RATE (10 bits a byte)\n"
        "  --no-leading-zero   send ACKs and receipts without the leading 00 byte\n"
        "  --done-pause MS     pause between frame receipt and done message (default 150)\n"
        "  --text-reply TEXT   reply to text commands (default OK)\n"
        "  -h, --help          show this help\n\n"
        "Commands on the standard input, one a line:\n"
        "  swipe T1|T2|T3      queue a swipe (same form as the swipe file)\n"
        "  fault NAME [N]      make a fault for the next N requests it applies to:\n"
        "                      no-reply, no-done, corrupt, nak, split\n"
        "  text-reply TEXT     change the reply to text commands\n"
        "  quit                stop\n",
        out);
}

bool parse_options(int argc, char** argv, k40::sim::SimOptions& options, std::string& swipes) {
    enum { kPaper = 1, kSwipes, kBaud, kNoZero, kDonePause, kTextReply };
    static const option kLong[] = {{"paper", required_argument, nullptr, kPaper},
                                   {"swipes", required_argument, nullptr, kSwipes},
                                   {"baud", required_argument, nullptr, kBaud},
                                   {"no-leading-zero", no_argument, nullptr, kNoZero},
                                   {"done-pause", required_argument, nullptr, kDonePause},
                                   {"text-reply", required_argument, nullptr, kTextReply},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "h", kLong, nullptr)) != -1;) {
        switch (c) {
            case kPaper:
                options.paperPath = optarg;
                break;
            case kSwipes:
                swipes = optarg;
                break;
            case kBaud:
                options.paceBaud = std::atoi(optarg);
                break;
            case kNoZero:
                options.leadingZero = false;
                break;
            case kDonePause:
                options.donePauseMs = static_cast<uint32_t>(std::atoi(optarg));
                break;
            case kTextReply:
                options.textReply = optarg;
                break;
            case 'h':
                usage(stdout);
                std::exit(0);
            default:
                return false;
        }
    }
    if (optind != argc || options.paceBaud < 0) {
        return false;
    }
    return true;
}

// One control command. @return false for "quit".
bool run_command(k40::sim::PrinterSim& sim, const std::string& line) {
    const std::string word = line.substr(0, line.find(' '));
    const std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
    if (word == "quit") {
        return false;
    }
    if (word == "swipe") {
        k40::sim::Swipe swipe;
        if (k40::sim::parse_swipe_line(rest, swipe)) {
            sim.queueSwipe(swipe);
            std::cerr << "swipe queued\n";
        }
    } else if (word == "fault") {
        const std::string name = rest.substr(0, rest.find(' '));
        const auto fault = k40::sim::fault_from_name(name);
        const int times = rest.size() > name.size() ? std::atoi(rest.c_str() + name.size()) : 1;
        if (fault && times > 0) {
            sim.injectFault(*fault, times);
            std::cerr << "fault " << name << " armed\n";
        } else {
            std::cerr << "unknown fault: " << rest << "\n";
        }
    } else if (word == "text-reply") {
        sim.setTextReply(rest);
    } else if (!word.empty()) {
        std::cerr << "unknown command: " << word << "\n";
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    k40::sim::SimOptions options;
    std::string swipes;
    if (!parse_options(argc, argv, options, swipes)) {
        usage(stderr);
        return 2;
    }
    k40::sim::PrinterSim sim(options);
    std::string error;
    if (!sim.start(error)) {
        std::cerr << "k40-printer-sim: " << error << "\n";
        return 1;
    }
    if (!swipes.empty() && sim.loadSwipeFile(swipes) < 0) {
        std::cerr << "k40-printer-sim: cannot read " << swipes << "\n";
        return 3;
    }
    std::cout << sim.devicePath() << std::endl;

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    // Commands are read with plain reads, so that poll sees every line that has arrived.
    bool input_open = true;
    std::string pending;
    while (stop_requested == 0) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (poll(&in, input_open ? 1 : 0, 200) <= 0) {
            continue;
        }
        char chunk[512];
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            input_open = n < 0 && errno == EINTR;  // end of input: answer on until stopped
            continue;
        }
        pending.append(chunk, static_cast<size_t>(n));
        bool quit = false;
        for (size_t end; !quit && (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            quit = !run_command(sim, line);
        }
        if (quit) {
            break;
        }
    }
    sim.stop();
    return 0;
}
