// A firmware download of a 256 KiB image against the simulated printer paced at 115200 baud,
// frame size 3500: payload bytes per second as a share of the line rate and of the floor (the
// least time this exchange can take with this simulator's pauses under the read rules), and the
// CPU time the tool's thread takes meanwhile.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "download/download_thread.h"
#include "printer_sim.h"
#include "serial/com_port.h"

namespace {

using namespace k40;

constexpr int32_t kBaud = 115200;
constexpr double kLineBytesPerSecond = kBaud / 10.0;
constexpr int32_t kImageSize = 256 * 1024;
constexpr double kReadEndSeconds = 0.1;  // a read ends only after 100 ms without a byte
constexpr double kEraseAnimationSeconds = 15.0;

class QuietView : public download::DownloadView {
  public:
    void setStatus(const std::string&) override {}
    void setProgressRange(int32_t) override {}
    void setProgressStep(int32_t) override {}
    void setProgressPos(int32_t) override {}
    void showMessage(const std::string&, const std::string&, download::MessageIcon) override {}
    void downloadEnded() override {}
};

double thread_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The simulator's pauses that the exchange waits through.
struct SimPauses {
    double done = 0;   // between a block's receipt and its done message
    double erase = 0;  // between the erase receipt and the erase done message
};

SimPauses pauses_of(sim::PrinterSim& printer) {
    SimPauses pauses;
    pauses.done = printer.options().donePauseMs / 1000.0;
    printer.withState([&pauses, &printer](sim::PrinterState& state) {
        pauses.erase = std::max(state.download.eraseMs, printer.options().donePauseMs) / 1000.0;
    });
    return pauses;
}

// The least time the exchange can take with the simulator's pauses, by the read rules:
// - every byte of both directions at the line rate;
// - ENQ, mode switch and EOT: each read ends 100 ms after its reply;
// - erase: the receipt's read ends 100 ms after it; the 15-second animation follows, which the
//   erase time does not outlast here; the done message's read ends 100 ms after it is read;
// - each block: the receipt's read ends 100 ms after it, before the done message comes (the done
//   pause is more than 100 ms); the done message comes the done pause after the receipt, and its
//   read ends 100 ms after it.
double protocol_floor_seconds(size_t line_bytes, int32_t blocks, const SimPauses& pauses) {
    const double handshakes = 3 * kReadEndSeconds;
    const double erase = kReadEndSeconds +
                         std::max(kEraseAnimationSeconds, pauses.erase - kReadEndSeconds) +
                         kReadEndSeconds;
    const double per_block = std::max(pauses.done, kReadEndSeconds) + kReadEndSeconds;
    return static_cast<double>(line_bytes) / kLineBytesPerSecond + handshakes + erase +
           blocks * per_block;
}

void BM_Download256KiB(benchmark::State& state) {
    sim::SimOptions options;
    options.paceBaud = kBaud;
    sim::PrinterSim printer(options);
    std::string error;
    if (!printer.start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const serial::PortHandle port = serial::com_open_name(printer.devicePath().c_str(), kBaud);
    serial::sharedPort = port;
    download::frameSize = 3500;
    std::vector<uint8_t> image(kImageSize);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 131 + i / 7);
    }
    QuietView view;
    for (auto _ : state) {
        printer.clearLogs();
        download::downloadJob.page = &view;
        download::downloadJob.cancel = 0;
        download::downloadJob.length = kImageSize;
        download::downloadJob.address = 0x80008000;
        download::downloadJob.data = image.data();
        const double cpu_before = thread_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        const int32_t result = download::k40_download(download::downloadJob);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = thread_cpu_seconds() - cpu_before;
        if (result != 0) {
            state.SkipWithError("download failed");
            break;
        }
        const int32_t blocks = (kImageSize + 3499) / 3500;
        const double floor = protocol_floor_seconds(
            printer.received().size() + printer.sent().size(), blocks, pauses_of(printer));
        state.SetIterationTime(seconds);
        state.counters["payload_B_per_s"] = kImageSize / seconds;
        state.counters["share_of_line_rate"] = kImageSize / seconds / kLineBytesPerSecond;
        state.counters["floor_B_per_s"] = kImageSize / floor;
        state.counters["floor_share_of_line_rate"] = kImageSize / floor / kLineBytesPerSecond;
        state.counters["share_of_floor"] = floor / seconds;
        state.counters["tool_cpu_ms"] = cpu * 1000.0;
    }
    serial::sharedPort = serial::INVALID_PORT;
    serial::com_close(port);
}

BENCHMARK(BM_Download256KiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
