/*
 * Turns typed text into actions on a PrinterSim. read_command_input fetches raw bytes,
 * SimCommandLines joins them into whole lines, and run_sim_command splits a line at its first
 * space and acts on the first word. Its messages go to standard error, and only quit returns
 * false, so a mistyped command does not end the session.
 */
#include "sim_commands.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "imaging/paper_render.h"
#include "printer_sim.h"

namespace k40::sim {
namespace {

// "fault drop-block N" and the other block faults: N is the block number, not a count.
void arm_block(PrinterSim& sim, Fault fault, const std::string& name, const std::string& number) {
    // The text still starts with the space after the fault's name, which atoi skips: "drop-block
    // 3" arrives here as " 3" and gives 3. A missing or non-numeric number gives 0 and is turned
    // down.
    const int block = std::atoi(number.c_str());
    if (block < 1) {
        std::cerr << name << " needs a block number from 1\n";
        return;
    }
    arm_block_fault(sim, fault, block);
    std::cerr << "fault armed for block " << block << "\n";
}

void save_flash_to(PrinterSim& sim, const std::string& path) {
    if (path.empty()) {
        std::cerr << "flash-save needs a file (none was given at the start)\n";
    } else if (save_flash(sim, path)) {
        std::cerr << "flash saved to " << path << "\n";
    } else {
        std::cerr << "cannot write " << path << "\n";
    }
}

// Writes what the paper shows as a PBM picture.
void write_preview(const PrinterSim& sim, const std::string& path) {
    std::string error;
    // paper() returns a copy taken under the simulator's lock, so printing may go on while the
    // picture is written.
    if (path.empty()) {
        std::cerr << "preview needs a file\n";
    } else if (k40::imaging::write_paper_preview(sim.paper(), path, error)) {
        std::cerr << "preview written to " << path << "\n";
    } else {
        std::cerr << error << "\n";
    }
}

}  // namespace

bool run_sim_command(PrinterSim& sim, const std::string& line, const std::string& flashPath) {
    const std::string word = line.substr(0, line.find(' '));
    // Without a space the word is the whole line and the rest is empty; "fault nak 3" gives
    // "fault" and "nak 3".
    const std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
    if (word == "quit") {
        return false;
    }
    if (word == "swipe") {
        Swipe swipe;
        if (parse_swipe_line(rest, swipe)) {
            sim.queueSwipe(swipe);
            std::cerr << "swipe queued\n";
        }
    } else if (word == "fault") {
        const std::string name = rest.substr(0, rest.find(' '));
        const auto fault = fault_from_name(name);
        // Block faults leave here, before their number can be read as a repeat count.
        if (fault && is_block_fault(*fault)) {
            arm_block(sim, *fault, name, rest.substr(name.size()));
            return true;
        }
        // No number means once. PrinterSim::injectFault adds to what is still armed, so "fault nak
        // 2" and then "fault nak 3" arm five if none was used in between.
        const int times = rest.size() > name.size() ? std::atoi(rest.c_str() + name.size()) : 1;
        if (fault && times > 0) {
            sim.injectFault(*fault, times);
            std::cerr << "fault " << name << " armed\n";
        } else {
            std::cerr << "unknown fault: " << rest << "\n";
        }
    } else if (word == "hangup") {
        sim.hangUp();
        std::cerr << "line hung up\n";
    } else if (word == "hangup-at") {
        const int request = std::atoi(rest.c_str());
        // hangUpAt takes 0 as disarming, so 0, and text that atoi reads as 0, must not get
        // through.
        if (request < 1) {
            std::cerr << "hangup-at needs a request number from 1\n";
        } else {
            sim.hangUpAt(request);
            std::cerr << "hang-up armed for request " << request << "\n";
        }
    } else if (word == "text-reply") {
        sim.setTextReply(rest);
    } else if (word == "preview") {
        write_preview(sim, rest);
    } else if (word == "flash-save") {
        save_flash_to(sim, rest.empty() ? flashPath : rest);
    } else if (!word.empty()) {
        std::cerr << "unknown command: " << word << "\n";
    }
    return true;
}

const char* sim_command_help() {
    return "  swipe T1|T2|T3      queue a swipe (same form as the swipe file)\n"
           "  fault NAME [N]      make a fault for the next N requests it applies to:\n"
           "                      no-reply, no-done, corrupt, nak, split, refuse-mode\n"
           "                      (download mode switch), fail-erase (flash erase),\n"
           "                      refuse-key (key injection), bad-length, bad-padding,\n"
           "                      long-payload, short-payload (DUKPT card read)\n"
           "  fault drop-block N  leave download block N (from 1 after each erase) unanswered\n"
           "                      once; drop-block-always N: every time; late-block N: write\n"
           "                      it, answer after 3 s; refuse-block N: done status '1',\n"
           "                      not written\n"
           "  flash-save [FILE]   write the simulated flash to FILE (default: the --flash file)\n"
           "  hangup              hang up the printer's side of the line at once (as an\n"
           "                      unplugged adapter); nothing is answered any more\n"
           "  hangup-at N         hang up when the Nth request from now arrives (1: the next)\n"
           "  text-reply TEXT     change the reply to text commands\n"
           "  preview FILE        write what the paper shows so far to FILE (PBM)\n"
           "  quit                stop\n";
}

// Bytes after the last newline stay in pending_ for the next call: "swi" returns nothing, then "pe
// A\r\nfau" returns "swipe A" and keeps "fau". Empty lines are returned too; run_sim_command
// ignores them.
std::vector<std::string> SimCommandLines::add(const char* bytes, size_t count) {
    pending_.append(bytes, count);
    std::vector<std::string> lines;
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

int standard_command_input() {
    // By default SIGTTIN stops a background process that reads from its terminal, simulator thread
    // included. Ignored, it lets the read fail instead, which read_command_input reports as
    // unusable input. The setting holds for the whole process.
    std::signal(SIGTTIN, SIG_IGN);
    return STDIN_FILENO;
}

int read_command_input(int fd, char* buffer, size_t size) {
    const ssize_t n = ::read(fd, buffer, size);
    // An interrupted read or an empty non-blocking descriptor is only temporary, so it is kept
    // apart from real failures; 0 is left to mean end of input.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return kCommandInputNotYet;
    }
    if (n < 0) {
        return kCommandInputUnusable;  // a terminal of the foreground: reads fail with EIO
    }
    return static_cast<int>(n);
}

}  // namespace k40::sim
