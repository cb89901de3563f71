// k40-demo: prints a short receipt through the device library and shows what went over the
// line. By default it starts the simulated printer in-process; --port prints on a real one.
#include <getopt.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
                "Prints a short receipt; without --port on the simulated printer.\n");
            return c == 'h' ? 0 : 2;
        }
    }

    k40::sim::SimOptions options;
    options.paperPath = paper;
    k40::sim::PrinterSim sim(options);
    if (device.empty()) {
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
    if (sim.devicePath() == device) {
        sim.stop();
        print_transcript(sim);
    }
    if (result != 0) {
        std::printf("k40_print_text meet error\r\n(result %d)\n", result);
        return 1;
    }
    std::printf("Printed %zu bytes: k40_print_text returned 0\n", receipt.size());
    return 0;
}
