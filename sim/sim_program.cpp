// The program of the simulated K40 printer (k40-printer-sim, k40ctl sim): the first line it
// prints is the device path to open; it answers until stopped (Ctrl-C, SIGTERM or "quit").
#include <getopt.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "sim_program.h"

#include "printer_sim.h"
#include "sim_commands.h"

namespace {

// Set by the signal handler and read by the command loop; a volatile sig_atomic_t is a type the
// language lets a handler write.
volatile std::sig_atomic_t stop_requested = 0;
// Filled by parse_options and used once the simulator has stopped; empty means no picture is
// wanted.
std::string preview_path;  // --preview FILE
// 0 means the option was not given, which is unambiguous because parse_options refuses values
// below 1.
int hang_up_at = 0;        // --hangup-at N

// Only sets the flag, because few library calls are allowed inside a signal handler. Stopping the
// simulator and writing the files are left to run_printer_sim after its loop.
void on_signal(int) {
    stop_requested = 1;
}

// Goes to the standard output for --help and to the standard error stream for bad options. The
// command list is appended from sim_command_help, so its text is kept in one place.
void usage(std::FILE* out) {
    std::fputs(
        "Usage: k40-printer-sim [options]   (or: k40ctl sim [options])\n"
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
        "  --flash FILE        write the simulated flash (2 MB from 0x80000000) to FILE\n"
        "                      when the simulator stops\n"
        "  --erase-time MS     time a flash erase takes (default 300)\n"
        "  --preview FILE      when the simulator stops, write what the paper shows (raster\n"
        "                      pictures) to FILE as a PBM picture\n"
        "  --hangup-at N       hang up the line when the Nth request arrives, instead of\n"
        "                      answering it (as an unplugged adapter)\n"
        "  -h, --help          show this help\n\n"
        "Commands on the standard input, one a line:\n",
        out);
    std::fputs(k40::sim::sim_command_help(), out);
}

// Settings that are not part of SimOptions: the path is handed to each command and used again at
// the end, and the erase time is applied once the simulator has started.
struct DownloadOptions {
    std::string flashPath;
    int eraseMs = -1;  // -1: the simulator's default
};

// Fills the outputs as the options arrive. False means wrong usage, and some outputs may be set by
// then; --help does not return at all but ends the process with status 0.
bool parse_options(int argc, char** argv, k40::sim::SimOptions& options, std::string& swipes,
                   DownloadOptions& download) {
    // The codes start at 1 and stay far below the character codes of 'h' and '?', so one switch
    // can tell long options, -h and errors apart.
    enum {
        kPaper = 1,
        kSwipes,
        kBaud,
        kNoZero,
        kDonePause,
        kTextReply,
        kFlash,
        kEraseTime,
        kPreview,
        kHangUpAt
    };
    // The last entry, all null and zero, ends the table for getopt_long. "help" yields 'h', so -h
    // and --help share one case.
    static const option kLong[] = {{"paper", required_argument, nullptr, kPaper},
                                   {"swipes", required_argument, nullptr, kSwipes},
                                   {"baud", required_argument, nullptr, kBaud},
                                   {"no-leading-zero", no_argument, nullptr, kNoZero},
                                   {"done-pause", required_argument, nullptr, kDonePause},
                                   {"text-reply", required_argument, nullptr, kTextReply},
                                   {"flash", required_argument, nullptr, kFlash},
                                   {"erase-time", required_argument, nullptr, kEraseTime},
                                   {"preview", required_argument, nullptr, kPreview},
                                   {"hangup-at", required_argument, nullptr, kHangUpAt},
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
            case kFlash:
                download.flashPath = optarg;
                break;
            case kEraseTime:
                download.eraseMs = std::atoi(optarg);
                break;
            case kPreview:
                preview_path = optarg;
                break;
            case kHangUpAt:
                hang_up_at = std::atoi(optarg);
                // atoi gives 0 for text that does not start with a number, so such text is refused
                // here together with 0 and negative counts.
                if (hang_up_at < 1) {
                    return false;
                }
                break;
            case 'h':
                usage(stdout);
                std::exit(0);
            // getopt_long returns '?' for an unknown option or a missing argument, after printing
            // its own message.
            default:
                return false;
        }
    }
    // An optind short of argc means a plain argument is left over, and the program takes none. An
    // erase time of -1 passes because it is the mark for "not given".
    if (optind != argc || options.paceBaud < 0 ||
        (download.eraseMs < 0 && download.eraseMs != -1)) {
        return false;
    }
    return true;
}

}  // namespace

// Exit status: 0 after a normal stop, 1 when the simulator cannot start, 2 for wrong options, 3
// for an unreadable swipe file. The device path is printed after the settings are applied, so a
// tool that waits for it finds them in force.
int k40::sim::run_printer_sim(int argc, char** argv) {
    optind = 1;  // the options may be parsed before in this process
    k40::sim::SimOptions options;
    std::string swipes;
    DownloadOptions download;
    if (!parse_options(argc, argv, options, swipes, download)) {
        usage(stderr);
        return 2;
    }
    k40::sim::PrinterSim sim(options);
    std::string error;
    if (!sim.start(error)) {
        std::cerr << "k40-printer-sim: " << error << "\n";
        return 1;
    }
    if (hang_up_at > 0) {
        sim.hangUpAt(hang_up_at);
    }
    // 0 is a valid erase time and is applied; only the -1 mark leaves the simulator's default
    // alone.
    if (download.eraseMs >= 0) {
        k40::sim::set_erase_time(sim, static_cast<uint32_t>(download.eraseMs));
    }
    if (!swipes.empty() && sim.loadSwipeFile(swipes) < 0) {
        std::cerr << "k40-printer-sim: cannot read " << swipes << "\n";
        return 3;
    }
    // endl also flushes: into a pipe the line could otherwise sit in the buffer while the program
    // runs on.
    std::cout << sim.devicePath() << std::endl;

    // From here on a signal ends the loop instead of the process, so the preview and flash files
    // still get written.
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    // Commands are read with plain reads, so that poll sees every line that has arrived.
    bool input_open = true;
    // Lives outside the loop because it holds an unfinished line between reads; a command split
    // over two chunks still runs whole.
    k40::sim::SimCommandLines lines;
    bool quit = false;
    while (stop_requested == 0 && !quit) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        // Once the input has ended the count is 0 and poll merely sleeps 200 ms; an ended input
        // would report ready each time and make the loop spin. The timeout also limits how long a
        // signal arriving just before poll goes unnoticed.
        if (poll(&in, input_open ? 1 : 0, 200) <= 0) {
            continue;
        }
        char chunk[512];
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            // An interrupted read leaves the input open for another try; end of input or another
            // error closes it for good.
            input_open = n < 0 && errno == EINTR;  // end of input: answer on until stopped
            continue;
        }
        for (const std::string& line : lines.add(chunk, static_cast<size_t>(n))) {
            // The || skips lines after "quit" in the same chunk: in "quit" followed by "swipe",
            // the second is not run.
            quit = quit || !k40::sim::run_sim_command(sim, line, download.flashPath);
        }
    }
    sim.stop();
    if (!preview_path.empty()) {
        // Goes through the same command a user can type, so both ways of writing the picture share
        // one path.
        k40::sim::run_sim_command(sim, "preview " + preview_path, download.flashPath);
    }
    if (!download.flashPath.empty()) {
        k40::sim::run_sim_command(sim, "flash-save", download.flashPath);
    }
    return 0;
}
