// k40-demo: prints a short receipt through the device library and shows what went over the
// line. By default it starts the simulated printer in-process; --port prints on a real one.
// Then, on simulated printers only, a station: k40ctl (beside this program) takes four of them
// through one job at once.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "printer_sim.h"
#include "protocol/frame_codec.h"
#include "protocol/transactions.h"
#include "serial/com_port.h"

namespace {

using k40::serial::INVALID_PORT;

std::vector<uint8_t> receipt_bytes() {
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", std::localtime(&now));
    const std::string text = std::string("\x1b@") +  // initialise the printer
                             "K40 Device Manager\r\n"
                             "Receipt demo  " +
                             date +
                             "\r\n"
                             "--------------------------------\r\n"
                             "1 x Test print            0.00\r\n"
                             "--------------------------------\r\n"
                             "Thank you\r\n\r\n\r\n";
    return {text.begin(), text.end()};
}

// Names a burst on the line for the reader of the transcript.
std::string describe(const std::vector<uint8_t>& bytes, bool from_tool) {
    namespace proto = k40::protocol;
    const size_t at = !bytes.empty() && bytes[0] == 0x00 ? 1 : 0;
    if (bytes.size() == at + 3 && bytes[at] == proto::kFrameStart) {
        switch (bytes[at + 1]) {
            case proto::code::kEnq:
                return "ENQ";
            case proto::code::kEot:
                return from_tool ? "EOT" : "frame receipt";
            case proto::code::kAck:
                return "ACK";
            case proto::code::kNak:
                return "NAK";
            default:
                break;
        }
    }
    if (bytes.size() == 4 && bytes[1] == proto::code::kDone) {
        return "done";
    }
    std::vector<uint8_t> copy = bytes;
    proto::CmdFrame frame;
    if (proto::corvane_cmd_decode_and_check(static_cast<uint32_t>(copy.size()), copy.data(),
                                            frame) == 0) {
        return "frame '" + std::string(1, static_cast<char>(frame.command)) + "', sequence '" +
               std::string(1, static_cast<char>(frame.sequence)) + "', " +
               std::to_string(frame.length) + " payload bytes";
    }
    return "";
}

void print_hex(const char* label, const std::vector<uint8_t>& bytes, const std::string& what) {
    std::printf("%s", label);
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::printf("%s%02X", i % 24 == 0 && i > 0 ? "\n      " : " ", bytes[i]);
    }
    std::printf("%s%s\n", what.empty() ? "" : "   ", what.c_str());
}

void print_transcript(const k40::sim::PrinterSim& sim) {
    std::printf("Over the line (tool -> printer, printer -> tool):\n");
    for (const auto& event : sim.transcript()) {
        print_hex(event.fromTool ? "  --> " : "  <-- ", event.bytes,
                  describe(event.bytes, event.fromTool));
    }
    const std::vector<uint8_t> paper = sim.paper();
    std::printf("On the paper (%zu bytes):\n", paper.size());
    std::fwrite(paper.data(), 1, paper.size(), stdout);
}

// The station's job: a small firmware, a key injected from a key file (the ANSI X9.24-1 test
// key), a line printed.
constexpr const char* kStationJob =
    "[[step]]\n"
    "download = [\"demo.app\"]\n\n"
    "[[step]]\n"
    "inject = { type = \"bdk\", key-file = \"keys.txt\", ksn = \"FFFF9876543210E00000\" }\n\n"
    "[[step]]\n"
    "print = { text = \"Station demo\\n\" }\n";

// Runs @p args (k40ctl's path first) in @p folder, its error stream on the standard output (the
// station's table or lines, in order with its summary). @return its exit status, -1 when it
// did not end normally.
int run_in(const std::string& folder, std::vector<std::string> args, bool quiet) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) {
            _exit(127);
        }
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
        }
        dup2(STDOUT_FILENO, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// k40ctl, beside this program.
std::string k40ctl_path() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("k40ctl") : (self.parent_path() / "k40ctl").string();
}

// A station on four simulated printers, in a folder of its own with its own key ledger and log,
// so that nothing of the user's is touched. @return k40ctl's exit status.
int station_demo() {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "k40-demo-XXXXXX").string();
    if (ec || mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "k40-demo: cannot make a temporary folder\n");
        return 1;
    }
    const fs::path folder = pattern;
    std::string firmware(8192, '\0');
    for (size_t i = 0; i < firmware.size(); ++i) {
        firmware[i] = static_cast<char>(i * 13 + 5);
    }
    std::ofstream(folder / "demo.app", std::ios::binary) << firmware;
    std::ofstream(folder / "keys.txt")
        << "0123456789ABCDEFFEDCBA9876543210\n00000000000000000000000000000000\n";
    fs::permissions(folder / "keys.txt", fs::perms::owner_read | fs::perms::owner_write, ec);
    std::ofstream(folder / "line.toml") << kStationJob;
    const std::string k40ctl = k40ctl_path();
    const std::string ledger = (folder / "key-ledger.sqlite3").string();
    std::printf(
        "\nA station: four simulated printers through one job (download, key injection, print),\n"
        "each printer on a worker process of its own, each by its serial number:\n"
        "$ k40ctl station run line.toml --simulate 4 --yes\n");
    int status = run_in(folder.string(), {k40ctl, "--ledger", ledger, "ledger", "create"}, true);
    if (status == 0) {
        status = run_in(folder.string(),
                        {k40ctl, "--ledger", ledger, "--log-dir", (folder / "Log").string(),
                         "station", "run", "line.toml", "--simulate", "4", "--yes"},
                        false);
    }
    fs::remove_all(folder, ec);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");  // the character set of typed text comes from the environment
    std::string device;
    std::string paper;
    int32_t baud = 115200;
    static const option kLong[] = {{"port", required_argument, nullptr, 'p'},
                                   {"baud", required_argument, nullptr, 'b'},
                                   {"paper", required_argument, nullptr, 'o'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "p:b:o:h", kLong, nullptr)) != -1;) {
        if (c == 'p') {
            device = optarg;
        } else if (c == 'b') {
            baud = std::atoi(optarg);
        } else if (c == 'o') {
            paper = optarg;
        } else {
            std::printf(
                "Usage: k40-demo [--port DEVICE] [--baud RATE] [--paper FILE]\n"
                "Prints a short receipt; without --port on the simulated printer, then runs a\n"
                "station (k40ctl station run) on four simulated printers.\n");
            return c == 'h' ? 0 : 2;
        }
    }

    k40::sim::SimOptions options;
    options.paperPath = paper;
    k40::sim::PrinterSim sim(options);
    const bool simulated = device.empty();
    if (simulated) {
        std::string error;
        if (!sim.start(error)) {
            std::fprintf(stderr, "k40-demo: %s\n", error.c_str());
            return 1;
        }
        device = sim.devicePath();
        std::printf("Simulated printer on %s\n", device.c_str());
    }
    const k40::serial::PortHandle port = k40::serial::com_open_name(device.c_str(), baud);
    if (port == INVALID_PORT) {
        std::fprintf(stderr,
                     "k40-demo: %s:   This port cannot be accessed. It probably does not exist or "
                     "is already in use.\n",
                     device.c_str());
        return 1;
    }
    k40::serial::sharedPort = port;
    const std::vector<uint8_t> receipt = receipt_bytes();
    const int32_t result =
        k40::protocol::k40_print_text(static_cast<uint32_t>(receipt.size()), receipt.data(), port);
    k40::serial::com_close(port);
    k40::serial::sharedPort = INVALID_PORT;
    if (simulated) {
        sim.stop();
        print_transcript(sim);
    }
    if (result != 0) {
        std::printf("k40_print_text meet error\r\n(result %d)\n", result);
        return 1;
    }
    std::printf("Printed %zu bytes: k40_print_text returned 0\n", receipt.size());
    if (!simulated) {
        return 0;  // a real printer: the station runs on simulated ones only
    }
    return station_demo() == 0 ? 0 : 1;
}
